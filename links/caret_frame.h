/*
 * The caret frame: the BLE chip's own control framing on the BLE/MCU link (data forwarding,
 * MAC query, disconnect, reboot, the MCU watchdog).
 *
 *   0x5E | 0x00 | T | command | parameters[T-6] | CRC-16/ARC (big-endian)     (T bytes)
 *
 * The CRC covers bytes 0 .. T-3 and is stored high byte first. T is one byte, so a frame is at
 * most 255 bytes (249 parameter bytes); the data forward carries at most 200. Caret frames go
 * out raw with write_data_to_mcu; the box never receives one (its assembler takes bus frames
 * only). The builder and the checker are header-only so the simulated chip uses them too.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Caret commands. */
#define CARET_START 0x5E
#define CARET_CMD_FORWARD 0x09    /* data to forward to the phone app */
#define CARET_CMD_MAC 0x0A        /* MAC query: seven zero bytes */
#define CARET_CMD_DISCONNECT 0xA2 /* drop the phone's connection: 0x01 */
#define CARET_CMD_REBOOT 0x54     /* restart the chip: 0x02 */
#define CARET_CMD_WATCHDOG 0xFF   /* MCU watchdog: sub-command, then a big-endian u16 */
#define CARET_OVERHEAD 6          /* start, 0x00, T, command, CRC */
#define CARET_MAX_FORWARD 200     /* data bytes a forward frame carries at most */

/* Builds a caret frame into out (capacity cap): its length, 0 when it does not fit cap or the
 * one-byte length field. */
int caret_frame_build(uint8_t *out, int cap, uint8_t command, const uint8_t *params, int n);

/* Sends data (at most 200 bytes) to the chip in a forward frame: 1, or 0 when refused. */
int forward_date_lte2bt(const uint8_t *data, int len);
int sent2bt(const uint8_t *data, int len); /* 1: the same as forward_date_lte2bt */
/* The MAC query (13 bytes). */
void get_bt_mac_info_cmd(void);
/* "force_disconnect_bt" and "force_reboot_bt". */
void disconnect_bt_device(void);
void reboot_bt_device(void);

#ifdef __cplusplus
}

#include "core/crc16_arc.h"

namespace links {

inline constexpr size_t kCaretMax = 255;

/* Builds a caret frame; returns its length, 0 when it does not fit. */
constexpr size_t caret_build(uint8_t *out, size_t cap, uint8_t command, const uint8_t *params, size_t n) {
    const size_t total = n + CARET_OVERHEAD;
    if (total > kCaretMax || total > cap || (n > 0 && !params)) return 0;
    out[0] = CARET_START;
    out[1] = 0x00;
    out[2] = uint8_t(total);
    out[3] = command;
    for (size_t i = 0; i < n; ++i) out[4 + i] = params[i];
    const uint16_t crc = iot::crc16_arc(out, total - 2);
    out[total - 2] = uint8_t(crc >> 8);
    out[total - 1] = uint8_t(crc);
    return total;
}

/* A received caret frame: true when buf[0..len) is exactly one well-formed frame (start byte,
 * zero byte, length field equal to len, CRC). */
constexpr bool caret_valid(const uint8_t *buf, size_t len) {
    if (!buf || len < CARET_OVERHEAD || len > kCaretMax) return false;
    if (buf[0] != CARET_START || buf[1] != 0x00 || buf[2] != len) return false;
    const uint16_t crc = iot::crc16_arc(buf, len - 2);
    return buf[len - 2] == uint8_t(crc >> 8) && buf[len - 1] == uint8_t(crc);
}

} // namespace links
#endif
