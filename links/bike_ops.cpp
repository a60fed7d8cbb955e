/*
 * Bike operations: motor lock, light and bike power through the GD32 request slot, the
 * key-line frames to the BLE chip and the two one-shot battery-pack commands. Each operation
 * runs on its caller's thread; the request slot's mutex serialises callers.
 */
#include <cstring>

#include "core/device_table.h"
#include "core/log.h"
#include "links/bike_ops.h"
#include "links/bike_state.h"
#include "links/frame.h"
#include "links/link_api.h"

namespace links {
namespace {

constexpr int kAttempts = 3;
constexpr int kOpWaitSeconds = 2;

constexpr std::array<uint8_t, 12> key_frame(uint8_t first) {
    std::array<uint8_t, 12> f{FRAME_START, NODE_BLE, NODE_BOX, 0x03, 0xf4, 2, 0, first, 0, 0, 0, FRAME_END};
    uint16_t crc = crc16(f.data() + 1, 8);
    f[9] = uint8_t(crc);
    f[10] = uint8_t(crc >> 8);
    return f;
}
constexpr std::array<uint8_t, 12> reset_key_cmd = key_frame(1);
constexpr std::array<uint8_t, 12> set_key_cmd = key_frame(0);
static_assert(reset_key_cmd[9] == 0xea && reset_key_cmd[10] == 0xf1, "reset_key_cmd CRC");
static_assert(set_key_cmd[9] == 0xdb && set_key_cmd[10] == 0xc2, "set_key_cmd CRC");

/* An answer of at least one payload byte to the message id asked. */
bool answer_reports(const uint8_t *ans, int len, uint16_t id, uint8_t value) {
    if (len < int(FRAME_OVERHEAD) + 1) return false;
    if (frame_id(ans) != id || frame_len_field(ans) < 1) return false;
    return ans[FRAME_OFF_PAYLOAD] == value;
}

/* Up to three requests of frame; ok when the answer's payload[0] is expected. Before each
 * attempt, pre() runs (the key line of the bike power). */
int confirmed_request(const uint8_t *frame, int len, uint16_t answer_id, uint8_t expected, uint16_t *ok,
                      void (*pre)() = nullptr) {
    uint8_t answer[kAnswerBufSize];
    int result = 0;
    bool done = false;
    for (int attempt = 0; attempt < kAttempts && !done; ++attempt) {
        if (pre) pre();
        result = request_lock_com(frame, len, kOpWaitSeconds, answer);
        done = result > 0 && answer_reports(answer, result, answer_id, expected);
        if (!done) dmsg("%d/%s attempt %d not confirmed (%d)\n", __LINE__, __func__, attempt + 1, result);
    }
    if (ok) *ok = done ? 1 : 0;
    return result;
}

int two_byte_command(uint8_t dst, uint8_t src, uint16_t id, const uint8_t *cmd, uint16_t *ok) {
    if (!cmd) {
        if (ok) *ok = 0;
        return 0;
    }
    uint8_t frame[12];
    frame_build(frame, sizeof frame, dst, src, id, cmd, 2);
    return confirmed_request(frame, sizeof frame, id, cmd[0], ok);
}

void send_reset_key() { dev_send_to_bluetooth(reset_key_cmd.data(), int(reset_key_cmd.size())); }

} // namespace
} // namespace links

extern "C" {

int get_ctrl_lock_info(const uint8_t *cmd, uint16_t *ok) {
    return links::two_byte_command(NODE_MOTOR, NODE_BOX_CMD, 0x011a, cmd, ok);
}

int get_ctrl_light_info(const uint8_t *cmd, uint16_t *ok) {
    return links::two_byte_command(NODE_DISPLAY, NODE_BOX, 0x0119, cmd, ok);
}

int get_ctrl_ecu_info(const uint8_t *cmd, uint16_t *ok) {
    if (!cmd) {
        if (ok) *ok = 0;
        return 0;
    }
    uint8_t target = cmd[0] ? SYSTEM_POWER_ON_PENDING : SYSTEM_POWER_OFF_PENDING;
    uint8_t query[FRAME_OVERHEAD];
    links::frame_build(query, sizeof query, NODE_DISPLAY, NODE_BOX_CMD, 0xf107, nullptr, 0);
    set_system_power(target);
    int result = links::confirmed_request(query, sizeof query, 0xf107, target, ok, links::send_reset_key);
    set_system_power(SYSTEM_POWER_IDLE);
    dev_send_to_bluetooth(links::set_key_cmd.data(), int(links::set_key_cmd.size()));
    return result;
}

int set_power_key_line(int level) {
    const auto &f = level ? links::set_key_cmd : links::reset_key_cmd;
    dev_send_to_bluetooth(f.data(), int(f.size()));
    return 0;
}

int enable_mainpower_out(void) {
    static const uint8_t payload[4] = {2, 0, 0, 0};
    uint8_t f[14];
    links::frame_build(f, sizeof f, NODE_BMS1, NODE_DISPLAY, 0xf107, payload, sizeof payload);
    dev_send_to_GD32(f, int(sizeof f));
    return 0;
}

int set_bms_standby_time(uint16_t value) {
    uint8_t payload[2];
    links::put_le16(payload, 0, value);
    uint8_t f[12];
    links::frame_build(f, sizeof f, NODE_BMS1, NODE_BOX, 0xf533, payload, sizeof payload);
    dev_send_to_GD32(f, int(sizeof f));
    return 1;
}

} // extern "C"
