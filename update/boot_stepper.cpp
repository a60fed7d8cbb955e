/* The bootloader stepper (see boot_stepper.h). */
#include "update/boot_stepper.h"

#include <cstring>

#include "core/device_table.h"
#include "core/log.h"
#include "links/frame.h"
#include "links/link_api.h"
#include "links/request_slot.h"
#include "platform/host/os/iot_os.h"

namespace boot {
namespace {

constexpr uint32_t kEnterPauseMs = 100;
// Must equal the short wait used in the unit tables, since await_answer() picks the request
// function by this exact value.
constexpr uint16_t kShortWaitMs = 100;

bool g_entered = false; /* the job thread is the only caller */

// The version check looks at the lowest byte alone and ignores a.value, so 0x0102 passes as
// version 2. The other two compare the 16-bit value read from the answer.
bool passes(const Await &a, uint32_t value) {
    switch (a.expect) {
        case Expect::version_2: return (value & 0xFF) == 2;
        case Expect::value_eq: return value == a.value;
        case Expect::value_ne: return value != a.value;
    }
    return false;
}

size_t build_command(const Unit &u, uint8_t cmd, uint8_t arg, uint8_t *out, size_t cap) {
    const uint8_t payload[2] = {cmd, arg};
    return links::frame_build(out, cap, u.node, u.src, kIdBoot, payload, sizeof payload);
}

bool exchange_command(const Unit &u, const Await &a, uint8_t cmd, uint8_t arg) {
    uint8_t f[FRAME_OVERHEAD + 2];
    size_t n = build_command(u, cmd, arg, f, sizeof f);
    return await_answer(a, f, n);
}

// Success cannot be seen here; a unit that missed the command shows up in a later awaited step, if
// there is one.
void send_unawaited(const Unit &u, uint8_t cmd) {
    uint8_t f[FRAME_OVERHEAD + 2];
    size_t n = build_command(u, cmd, 0, f, sizeof f);
    dev_send_to_GD32(f, int(n));
}

bool erase_all(const Unit &u) {
    // The sector travels as one byte, so a unit's range must stay within 0..255. The first sector
    // that fails all its attempts ends the erase.
    for (uint32_t s = u.first_sector; s <= u.last_sector; ++s) {
        if (u.erase_each_fmt) dmsg(u.erase_each_fmt, int(s));
        if (!exchange_command(u, u.erase, kCmdErase, uint8_t(s))) return false;
    }
    return true;
}

bool send_image(const Unit &u) {
    static uint8_t frame[kMaxWriteFrame]; /* the job thread is the only sender */
    bool last_sent = false;
    for (uint16_t k = 0; k < u.blocks; ++k) {
        bool blank = true;
        size_t n = build_block_frame(u, k, frame, &blank);
        if (n == 0) return false;
        last_sent = !blank;
        // A block of 0xFF bytes is not sent, which relies on the erase step having left that area
        // at 0xFF.
        if (blank) continue;
        if (u.block_each_fmt) dmsg(u.block_each_fmt, int(k));
        if (!await_answer(u.write, frame, n)) return false;
        if (u.after_block) dmsg("%s", u.after_block);
    }
    /* the result is the last block's: a built image ends in its CRC stamp, never blank */
    return last_sent;
}

/* Payload bytes of an answer that were really received: never past the received length,
 * never past the payload length the frame declares. */
size_t answer_payload_bytes(const uint8_t *answer, int n) {
    if (!answer || n < int(FRAME_OVERHEAD)) return 0;
    size_t received = size_t(n) - FRAME_OVERHEAD;
    size_t declared = answer[FRAME_OFF_LEN];
    // The smaller count wins: with 2 bytes declared but 1 received the result is 1, and a 16-bit
    // check then fails instead of reading a byte that did not arrive.
    return declared < received ? declared : received;
}

} // namespace

bool read_answer_value(Expect e, const uint8_t *answer, int n, uint32_t *value) {
    size_t avail = answer_payload_bytes(answer, n);
    if (!value) return false;
    const uint8_t *p = answer + FRAME_OFF_PAYLOAD;
    if (e == Expect::version_2) {
        if (avail < 1) return false;
        /* the version is shown as payload bytes 0-3 */
        uint32_t v = 0;
        // Bytes 02 01 give 0x0102: the first byte lands lowest, where the version check looks.
        // Missing bytes count as zero.
        for (size_t i = 0; i < avail && i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
        *value = v;
        return true;
    }
    if (avail < 2) return false;
    *value = links::get_le16(p, 0);
    return true;
}

bool await_answer(const Await &a, const uint8_t *frame, size_t len) {
    uint8_t answer[links::kAnswerBufSize];
    for (int attempt = 0; attempt < a.attempts; ++attempt) {
        if (a.settle && !links::gd32_slot().settle(kSettleQuietMs, kSettleMaxMs)) {
            dmsg("%d/%s the link is not quiet: no check on it \r\n", __LINE__, __func__);
            continue;
        }
        std::memset(answer, 0, sizeof answer);
        int n = a.wait_ms == kShortWaitMs ? request_lock_ms_data(frame, int(len), 0, answer)
                                           : request_lock_com(frame, int(len), a.wait_ms / 1000, answer);
        if (n <= 0) {
            if (a.missing_fmt) dmsg("%s", a.missing_fmt);
            continue;
        }
        uint32_t value = 0;
        if (!read_answer_value(a.expect, answer, n, &value)) {
            dmsg("%d/%s answer of %d bytes too short \r\n", __LINE__, __func__, n);
            continue;
        }
        if (a.value_fmt) dmsg(a.value_fmt, value);
        if (passes(a, value)) return true;
    }
    return false;
}

bool run_request(const Request &r) {
    uint8_t f[FRAME_OVERHEAD + 2];
    size_t n = links::frame_build(f, sizeof f, r.dst, r.src, r.id, r.payload, sizeof r.payload);
    return await_answer(r.await, f, n);
}

size_t build_block_frame(const Unit &u, uint16_t k, uint8_t *out, bool *blank) {
    const size_t payload_len = 7 + size_t(u.block_bytes);
    // A 2048-byte block gives 2055 + 10 = 2065 bytes, exactly the limit. On a return of 0 *blank
    // is not set, so the caller must test the length first.
    if (payload_len + FRAME_OVERHEAD > kMaxWriteFrame || k >= u.blocks) return 0;
    uint8_t *p = out + FRAME_OFF_PAYLOAD;
    p[0] = kCmdWrite;
    // The step is in the unit's own address units. For the display, block 1 goes to 0x08004000 +
    // 0x800 = 0x08004800.
    links::put_le32(p, 1, u.block_addr0 + u.block_addr_step * k);
    links::put_le16(p, 5, u.block_bytes);
    uint8_t *data = p + 7;
    if (u.image_kind == ImageKind::words) {
        const size_t words = u.block_bytes / 2;
        // Indexing is in words: with 2048-byte blocks, block 2 starts at word 2048. Storing word
        // by word fixes the byte order whatever the host's is.
        const uint16_t *src = u.image_words + words * k;
        for (size_t j = 0; j < words; ++j) links::put_le16(data, 2 * j, src[j]);
    } else {
        std::memcpy(data, u.image_bytes + size_t(u.block_bytes) * k, u.block_bytes);
    }
    bool all_ff = true;
    for (size_t i = 0; i < u.block_bytes && all_ff; ++i) all_ff = data[i] == 0xFF;
    *blank = all_ff;
    out[0] = FRAME_START;
    out[FRAME_OFF_DST] = u.node;
    out[FRAME_OFF_SRC] = u.src;
    links::put_le16(out, FRAME_OFF_ID, kIdBoot);
    links::put_le16(out, FRAME_OFF_LEN, uint16_t(payload_len));
    // Called once the header and the data are in place, so nothing may be changed in the frame
    // afterwards.
    links::frame_seal(out, payload_len);
    return payload_len + FRAME_OVERHEAD;
}

bool run_action(const Unit &u, Action a) {
    switch (a) {
        case Action::version: {
            uint8_t f[FRAME_OVERHEAD];
            size_t n = links::frame_build(f, sizeof f, u.node, u.src, kIdVersion, nullptr, 0);
            return await_answer(u.version, f, n);
        }
        case Action::slave_mode: return run_request(kDisplaySlaveMode);
        case Action::bms_out: return run_request(kMainBmsOut);
        case Action::enter:
            g_entered = true;
            send_unawaited(u, kCmdEnter);
            iot_sleep_ms(kEnterPauseMs);
            return true;
        case Action::state: {
            uint8_t f[FRAME_OVERHEAD];
            size_t n = links::frame_build(f, sizeof f, u.node, u.src, kIdBoot, nullptr, 0);
            return await_answer(u.state, f, n);
        }
        case Action::erase: return erase_all(u);
        case Action::send: return send_image(u);
        case Action::crc: return exchange_command(u, u.crc, kCmdCheckCrc, 0);
        case Action::start:
            if (!u.start_awaited) {
                send_unawaited(u, kCmdStartApp);
                return true;
            }
            return exchange_command(u, u.start, kCmdStartApp, 0);
    }
    return false;
}

int run_update(const Unit &u) {
    g_entered = false;
    for (const SequenceStep &s : u.sequence) {
        if (s.announce) dmsg("%s", s.announce);
        if (run_action(u, s.action)) continue;
        if (s.error) dmsg("%s", s.error);
        if (s.fatal) return 0;
    }
    dmsg("%s", u.done);
    return 1;
}

bool last_run_entered() { return g_entered; }

BackTo bring_back(const Unit &u) {
    dmsg("%d/%s %s: back to its application if its image checks \r\n", __LINE__, __func__, u.name);
    if (!run_action(u, Action::crc)) {
        dmsg("%d/%s %s: its image fails the check, it stays in its bootloader \r\n", __LINE__, __func__, u.name);
        return BackTo::bootloader;
    }
    if (!run_action(u, Action::start)) {
        dmsg("%d/%s %s: the start of its application is not confirmed \r\n", __LINE__, __func__, u.name);
        return BackTo::bootloader;
    }
    return BackTo::app;
}

} // namespace boot
