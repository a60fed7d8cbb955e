/*
 * Internal to the message handlers of the three links: the handler signature, the frame view
 * every handler starts from, and the shapes most rows share (deliver to the request slot,
 * answer the asker, pass a query on to the BLE chip or the GD32, re-send from the box).
 */
#pragma once

#include <stdint.h>

#include "links/frame.h"

namespace links {

using MsgHandler = int (*)(const uint8_t *frame, int len);

struct MsgItem {
    uint16_t id;
    MsgHandler handler;
    const char *name;
};

/* A received frame with its fields; ok is false for a frame shorter than its length field
 * says (such frames are refused by every handler). */
struct FrameView {
    const uint8_t *f;
    int len;
    bool ok;
    uint8_t dst, src;
    uint16_t id, n;
    const uint8_t *payload;

    FrameView(const uint8_t *frame, int length);
};

/* True (and logged) while an update is in progress: OTA rows refuse the frame. */
bool ota_refuses(const char *handler);
/* Hands the frame to the GD32 request slot when a request is pending. */
void deliver_if_pending(const FrameView &v);
/* Sends an answer on the GD32 link: request's start byte, addresses swapped, same id. */
void answer_gd32(const FrameView &v, const uint8_t *payload, uint16_t n);
/* N = 0 query passed on to the BLE chip: dst 0x07, source kept, same id, no payload. */
void query_to_ble(const FrameView &v);
/* A 12-byte frame to the BLE chip carrying payload[0..1] (source kept); needs N >= 2. */
int pair_to_ble(const FrameView &v);
/* N = 0 query passed on to the GD32: dst 0x08, source kept, same id, no payload. */
void query_to_gd32(const FrameView &v);
/* Copies the frame with source 0x06 and a new CRC into out (cap bytes): its length, 0 (logged)
 * when it does not fit. */
size_t copy_from_box(const FrameView &v, uint8_t *out, size_t cap);
/* The GD32 relay shape (query on to 0x08, answer delivered, others re-sent from 0x06). */
int gd32_relay(const FrameView &v);
/* The app control frame 0xf103 (14 bytes, N = 4) made from a display control frame 0xf105;
 * false for a frame with fewer than two payload bytes. */
bool app_ctrl_frame(const uint8_t *f, int len, uint8_t out[14]);
/* Re-sends the frame with source 0x06: dealer link in factory mode, else GD32 link. */
void resend_from_box(const FrameView &v);

} // namespace links
