/*
 * The bus frame shared by the three serial links:
 *
 *   0x02 | dst | src | id (le16) | N (le16) | payload[N] | crc (le16) | 0x03     (N + 10 bytes)
 *
 * CRC-16/CCITT-FALSE over dst .. last payload byte, stored low byte first. No escaping: only
 * the declared length delimits a frame. The C++ helpers below are header-only so that the
 * simulated peers build and parse frames with the same code as the box.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Node addresses. */
#define NODE_MOTOR 0x01
#define NODE_BOX_CMD 0x02 /* source of the motor lock and the system-status query */
#define NODE_DISPLAY 0x03
#define NODE_APP 0x04
#define NODE_BMS1 0x05
#define NODE_BMS2 0x15
#define NODE_BMS3 0x25
#define NODE_BOX 0x06
#define NODE_BLE 0x07
#define NODE_GD32 0x08
#define NODE_BOOT 0xAA
#define NODE_BROADCAST 0xFF

#define FRAME_START 0x02
#define FRAME_END 0x03
#define FRAME_OVERHEAD 10 /* start, dst, src, id, N, crc, end */
#define FRAME_OFF_DST 1
#define FRAME_OFF_SRC 2
#define FRAME_OFF_ID 3
#define FRAME_OFF_LEN 5
#define FRAME_OFF_PAYLOAD 7

/* CRC-16/CCITT-FALSE (poly 0x1021, init 0xFFFF), table driven. */
uint16_t crc16_ccitt(const uint8_t *data, uint32_t len);
/* 1 when frame[0..len) has the start byte, end byte and CRC of a bus frame, else 0 (logged). */
int check_corvan_msg_valid(const uint8_t *frame, int len);
/* Always 1. */
int check_msg_valid(void);

#ifdef __cplusplus
}

#include <array>

#include "core/byte_io.h"

namespace links {

using iot::get_le16;
using iot::get_le32;
using iot::put_le16;
using iot::put_le32;

constexpr std::array<uint16_t, 256> make_crc16_table() {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint16_t c = uint16_t(i << 8);
        for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
        t[i] = c;
    }
    return t;
}
inline constexpr std::array<uint16_t, 256> kCrc16Table = make_crc16_table();

constexpr uint16_t crc16(const uint8_t *data, size_t len) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < len; ++i) crc = uint16_t((crc << 8) ^ kCrc16Table[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

/* Frame field readers; the caller has checked len >= FRAME_OVERHEAD. */
inline uint8_t frame_dst(const uint8_t *f) { return f[FRAME_OFF_DST]; }
inline uint8_t frame_src(const uint8_t *f) { return f[FRAME_OFF_SRC]; }
inline uint16_t frame_id(const uint8_t *f) { return get_le16(f, FRAME_OFF_ID); }
inline uint16_t frame_len_field(const uint8_t *f) { return get_le16(f, FRAME_OFF_LEN); }

/* Writes the CRC and the end byte of a frame whose bytes 0 .. 6+N are in place. */
inline void frame_seal(uint8_t *f, size_t payload_len) {
    put_le16(f, FRAME_OFF_PAYLOAD + payload_len, crc16(f + 1, 6 + payload_len));
    f[FRAME_OFF_PAYLOAD + payload_len + 2] = FRAME_END;
}

/* Builds a frame into out (capacity cap). Returns its length, 0 when it does not fit. */
inline size_t frame_build(uint8_t *out, size_t cap, uint8_t dst, uint8_t src, uint16_t id, const uint8_t *payload,
                          size_t n) {
    if (n > 0xFFFF || cap < n + FRAME_OVERHEAD) return 0;
    out[0] = FRAME_START;
    out[FRAME_OFF_DST] = dst;
    out[FRAME_OFF_SRC] = src;
    put_le16(out, FRAME_OFF_ID, id);
    put_le16(out, FRAME_OFF_LEN, uint16_t(n));
    for (size_t i = 0; i < n; ++i) out[FRAME_OFF_PAYLOAD + i] = payload[i];
    frame_seal(out, n);
    return n + FRAME_OVERHEAD;
}

enum class FrameCheck { ok, missing, bad_start, bad_end, bad_crc };

/* Validation in the order of check_corvan_msg_valid, without logging. */
inline FrameCheck frame_check(const uint8_t *f, size_t len) {
    if (!f || len < FRAME_OVERHEAD) return FrameCheck::missing;
    if (f[0] != FRAME_START) return FrameCheck::bad_start;
    if (f[len - 1] != FRAME_END) return FrameCheck::bad_end;
    if (crc16(f + 1, len - 4) != get_le16(f, len - 3)) return FrameCheck::bad_crc;
    return FrameCheck::ok;
}

} // namespace links
#endif
