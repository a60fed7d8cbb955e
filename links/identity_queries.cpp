/*
 * Identity queries of the bike's nodes (display, motor controller, GD32, BLE chip) and the
 * bundles the extra-data report uses. Each query sends one entry of the request table and
 * makes up to three attempts; the answer's payload is copied, cut to the destination.
 */
#include <cstring>

#include "core/log.h"
#include "links/bike_ops.h"
#include "links/frame.h"
#include "links/link_api.h"

namespace links {
namespace {

// Selects the request function, and with it the link, that query uses.
enum class Via : uint8_t { gd32, mcu };

struct ExtraRead {
    uint8_t dst;
    uint16_t id;
    // Used on the gd32 route; the mcu route passes 0 instead. With three attempts, a value of 2
    // can block the caller for about 6 s.
    int wait_s;          /* per attempt */
    Via via;
    // Serves as the format string itself, with the length as its one argument, so it must not
    // contain another conversion than a single %d.
    const char *answered; /* console line on an answer ("" for none; "%d" gets the length) */
};

/* The request table (entries 6 and 7, the battery-pack commands, are built in bike_ops.cpp). */
constexpr ExtraRead kDisplaySoftware{NODE_DISPLAY, 0x0002, 1, Via::gd32, "version_recv  \r"};
constexpr ExtraRead kDisplayModel{NODE_DISPLAY, 0xf41b, 1, Via::gd32, ""};
constexpr ExtraRead kDisplayBranch{NODE_DISPLAY, 0xf41c, 1, Via::gd32, ""};
constexpr ExtraRead kMotorSoftware{NODE_MOTOR, 0x0002, 1, Via::gd32, "version response \r"};
constexpr ExtraRead kMotorBoot{NODE_MOTOR, 0x0003, 1, Via::gd32, "version response \r"};
constexpr ExtraRead kMotorSn{NODE_MOTOR, 0x0004, 1, Via::gd32, "sn response \r"};
constexpr ExtraRead kMotorModel{NODE_MOTOR, 0xf41b, 1, Via::gd32, "model response :%d\r\n"};
constexpr ExtraRead kMotorBranch{NODE_MOTOR, 0xf41c, 1, Via::gd32, "model response :%d\r\n"};
constexpr ExtraRead kGdSoftware{NODE_GD32, 0xf40d, 2, Via::gd32, ""};
constexpr ExtraRead kBleSoftware{NODE_BLE, 0xf413, 2, Via::mcu, ""};

// Returns 1 at the first usable answer, and 0 after three failed attempts or for a null dst. On
// failure dst keeps its contents, so callers can preset it.
int query(const ExtraRead &q, uint8_t *dst, size_t cap) {
    if (!dst) return 0;
    uint8_t frame[FRAME_OVERHEAD];
    // A frame without payload is the query form of a message id; the answer comes back under the
    // same id with the data.
    frame_build(frame, sizeof frame, q.dst, NODE_BOX, q.id, nullptr, 0);
    uint8_t answer[kAnswerBufSize];
    for (int attempt = 0; attempt < 3; ++attempt) {
        int n = q.via == Via::mcu ? request_mcu_data(frame, sizeof frame, 0, answer)
                                  : request_lock_com(frame, sizeof frame, q.wait_s, answer);
        // The length is tested first because without an answer the buffer is not filled and its id
        // must not be read. The id is compared because the slot may be given a different message
        // than the one asked for; that costs an attempt.
        if (n < int(FRAME_OVERHEAD) || frame_id(answer) != q.id) {
            dmsg("not response \r");
            continue;
        }
        if (q.answered[0]) dmsg(q.answered, n);
        size_t payload = frame_len_field(answer);
        // The length field is not relied on beyond the bytes received. Example: n = 16 with a
        // field of 20 gives 6, and a 4-byte destination then cuts it to 4. The subtraction cannot
        // wrap, since n was checked against FRAME_OVERHEAD.
        if (payload > size_t(n) - FRAME_OVERHEAD) payload = size_t(n) - FRAME_OVERHEAD; /* what arrived */
        if (payload > cap) payload = cap;
        // No terminator is added and a short payload leaves the rest of dst unchanged, so text
        // fields are not sure to end in a zero byte.
        std::memcpy(dst, answer + FRAME_OFF_PAYLOAD, payload);
        return 1;
    }
    return 0;
}

// Passes ok through unchanged so that calls can be chained; nothing is dumped for a failed query.
int dumped(int ok, const char *title, const uint8_t *data, int n) {
    if (ok) dhex(title, data, n);
    return ok;
}

} // namespace
} // namespace links

extern "C" {

using links::query;

// The array size in these signatures is not enforced by the language. Callers must provide at
// least the number of bytes given as the last argument.
int get_display_software_version(uint8_t dst[4]) { return query(links::kDisplaySoftware, dst, 4); }
int get_display_model(uint8_t dst[20]) { return query(links::kDisplayModel, dst, 20); }
int get_display_branch(uint8_t dst[30]) { return query(links::kDisplayBranch, dst, 30); }
int get_motor_software_version(uint8_t dst[4]) { return query(links::kMotorSoftware, dst, 4); }
int get_motor_sn(uint8_t dst[24]) { return query(links::kMotorSn, dst, 24); }
int get_motor_boot_version(uint8_t dst[4]) { return query(links::kMotorBoot, dst, 4); }
int get_motor_model(uint8_t dst[20]) { return query(links::kMotorModel, dst, 20); }
int get_motor_branch(uint8_t dst[30]) { return query(links::kMotorBranch, dst, 30); }
int get_gd_software_version(uint8_t dst[4]) { return query(links::kGdSoftware, dst, 4); }
int get_ble_software_version(uint8_t dst[4]) { return query(links::kBleSoftware, dst, 4); }

// The result is 1 only if all three queries succeed, but &= does not stop at a failure, so later
// fields are still asked for and filled. A silent display costs up to nine one-second waits.
int get_extra_display_info_t(display_info *rec) {
    if (!rec) return 0;
    using links::dumped;
    // The dump shows the whole field, not just the bytes received, so its tail can hold earlier
    // contents.
    int ok = dumped(get_display_software_version(rec->SoftwareVersion), "--->>> soft_recv <<<---", rec->SoftwareVersion, MC_VERSION_SIZE);
    ok &= dumped(get_display_model(rec->Model), "--->>> model_recv <<<---", rec->Model, MC_MODEL_SIZE);
    ok &= dumped(get_display_branch(rec->Branch), "--->>> branch_recv <<<---", rec->Branch, MC_BRANCH_SIZE);
    return ok;
}

// Five queries run one after another, so a silent motor controller can hold the caller for about
// 15 s.
int get_extra_motor_info_t(mc_info *rec) {
    if (!rec) return 0;
    using links::dumped;
    int ok = dumped(get_motor_sn(rec->MotorSerialNumber), "--->>> sn_recv <<<---", rec->MotorSerialNumber, MC_SN_SIZE);
    ok &= dumped(get_motor_software_version(rec->MotorSoftwareVersion), "--->>> mc_soft_recv <<<---", rec->MotorSoftwareVersion, MC_VERSION_SIZE);
    ok &= dumped(get_motor_boot_version(rec->MotorBootVersion), "--->>> boot_recv <<<---", rec->MotorBootVersion, MC_VERSION_SIZE);
    ok &= dumped(get_motor_model(rec->MotorModel), "--->>> model_recv <<<---", rec->MotorModel, MC_MODEL_SIZE);
    ok &= dumped(get_motor_branch(rec->MotorBranch), "--->>> branch_recv <<<---", rec->MotorBranch, MC_BRANCH_SIZE);
    return ok;
}

int get_extra_gd_info_t(uint8_t *rec) {
    if (!rec) return 0;
    return links::dumped(get_gd_software_version(rec), "--->>> gd_software_version <<<---", rec, 4);
}

// Writes bytes 5 to 8, so rec must hold at least 9 bytes. The GD32 version occupies bytes 0 to 3,
// so both fit in one record.
int get_extra_ble_info_t(uint8_t *rec) {
    if (!rec) return 0;
    return links::dumped(get_ble_software_version(rec + 5), "--->>> ble_software_version <<<---", rec + 5, 4);
}

int ping_ble_status(void) {
    // The preset shows in the dump which bytes were not answered: a silent chip leaves FF FF FF
    // FF.
    uint8_t version[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    int r = get_ble_software_version(version);
    dhex("--->>> ping_ble_status <<<---", version, 4);
    return r;
}

} // extern "C"
