/* The caret frames the box sends to the BLE chip (see caret_frame.h). */
#include "links/caret_frame.h"

#include "core/log.h"
#include "links/link_api.h"

namespace {

// The stack buffer holds the largest possible frame, so only the one-byte length field limits n:
// 249 parameter bytes give T = 255, while 250 make caret_build return 0 and nothing is written.
void send_caret(uint8_t command, const uint8_t *params, size_t n, const char *fn) {
    uint8_t out[links::kCaretMax];
    size_t len = links::caret_build(out, sizeof out, command, params, n);
    if (len == 0) {
        dmsg("%d/%s caret frame %02x with %zu parameter bytes does not fit: not sent\n", __LINE__, fn, command, n);
        return;
    }
    write_data_to_mcu(out, int(len));
}

} // namespace

extern "C" {

int caret_frame_build(uint8_t *out, int cap, uint8_t command, const uint8_t *params, int n) {
    // Negative sizes must be refused before the casts: as a size_t, -1 would become a huge
    // capacity and defeat caret_build's bounds check.
    if (!out || cap < 0 || n < 0) return 0;
    return int(links::caret_build(out, size_t(cap), command, params, size_t(n)));
}

int forward_date_lte2bt(const uint8_t *data, int len) {
    // The 200-byte limit has to be checked here, since caret_build accepts up to 249. Zero bytes
    // with a non-null pointer pass and go out as a bare 6-byte frame.
    if (!data || len < 0 || len > CARET_MAX_FORWARD) {
        dmsg("%d/%s %d bytes to forward refused (at most %d)\n", __LINE__, __func__, len, CARET_MAX_FORWARD);
        return 0;
    }
    send_caret(CARET_CMD_FORWARD, data, size_t(len), __func__);
    return 1;
}

int sent2bt(const uint8_t *data, int len) {
    // The result is dropped, so callers get 1 even when the data was refused.
    forward_date_lte2bt(data, len);
    return 1;
}

void get_bt_mac_info_cmd(void) {
    static constexpr uint8_t kZeros[7] = {};
    send_caret(CARET_CMD_MAC, kZeros, sizeof kZeros, __func__);
}

void disconnect_bt_device(void) {
    static constexpr uint8_t kParam[1] = {0x01};
    send_caret(CARET_CMD_DISCONNECT, kParam, 1, __func__);
}

void reboot_bt_device(void) {
    static constexpr uint8_t kParam[1] = {0x02};
    send_caret(CARET_CMD_REBOOT, kParam, 1, __func__);
    dmsg("%d/%s --------ok\n", __LINE__, __func__);
}

} // extern "C"
