/*
 * The values the box reports about itself, shared by the answers of the GD32, BLE/MCU and
 * dealer links: the GPS record as read once per answer, the coordinate and sensor-axis
 * conversions, and the answer frame (the request's start byte, addresses swapped, same id).
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gnss/gnss.h"
#include "links/frame.h"

namespace links {

struct FrameView;

/* A GPS record (80 bytes) read now, and whether it holds a usable fix. Prints
 * "gps_info failed \r" without one (the answers are still sent with the record's values). */
struct GpsView {
    uint8_t rec[IOT_GPS_RECORD_LEN] = {};
    bool fix = false;
    GpsView();
    uint32_t signal() const { return get_le32(rec, 4); }
    double longitude() const;
    double latitude() const;
    uint32_t satellites() const { return get_le32(rec, 76); }
};

/* Degrees * 1e6 as unsigned 32-bit: negative (and NaN) become 0. */
uint32_t coord_u32(double deg);
/* Degrees * 1e6 as signed 32-bit (saturated; NaN becomes 0). */
int32_t coord_i32(double deg);
/* A sensor axis * 10000 as signed 32-bit (saturated; NaN becomes 0). */
int32_t axis_i32(float a);
/* Three axes, each * 10000 as signed little-endian 32-bit: 12 bytes. */
void axes_payload(uint8_t out[12], float x, float y, float z);

using FrameSender = int (*)(const uint8_t *frame, int len);
/* Sends the answer to v through send: the request's start byte, addresses swapped, same id,
 * the given payload. Refused (logged) when it would not fit a 256-byte frame. */
void answer_with(const FrameView &v, const uint8_t *payload, uint16_t n, FrameSender send);

} // namespace links
