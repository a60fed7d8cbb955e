/* Shared answer values and the answer frame (see answer_values.h). */
#include "links/answer_values.h"

#include <cmath>
#include <cstring>

#include "core/log.h"
#include "links/gd32_handlers.h"
#include "links/request_slot.h"

namespace links {
namespace {

// Copied bytewise because the record is a plain byte array with no alignment promise for a double.
// The caller keeps off + 8 within the record.
double record_double(const uint8_t *rec, size_t off) {
    double d;
    std::memcpy(&d, rec + off, sizeof d); /* stored in the processor's byte order */
    return d;
}

int32_t saturate_i32(double v) {
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

} // namespace

GpsView::GpsView() {
    fix = iot_get_gps_info(rec) == 1;
    if (!fix) dmsg("gps_info failed \r");
}

double GpsView::longitude() const { return record_double(rec, 20); }
double GpsView::latitude() const { return record_double(rec, 28); }

uint32_t coord_u32(double deg) {
    double v = deg * 1000000.0;
    // The negated test also catches NaN, which a plain v <= 0 would let through to the cast.
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return uint32_t(v);
}

int32_t coord_i32(double deg) { return saturate_i32(deg * 1000000.0); }

int32_t axis_i32(float a) { return saturate_i32(double(a) * 10000.0); }

void axes_payload(uint8_t out[12], float x, float y, float z) {
    // The cast keeps the two's complement bits: an axis of -0.0001 scales to about -1, while -1.25
    // gives -12500.
    put_le32(out, 0, uint32_t(axis_i32(x)));
    put_le32(out, 4, uint32_t(axis_i32(y)));
    put_le32(out, 8, uint32_t(axis_i32(z)));
}

void answer_with(const FrameView &v, const uint8_t *payload, uint16_t n, FrameSender send) {
    uint8_t out[kAnswerBufSize];
    // v.src is passed in the destination position, which is what swaps the addresses.
    size_t len = frame_build(out, sizeof out, v.src, v.dst, v.id, payload, n);
    if (len == 0) {
        dmsg("%d/%s answer %04x with %u payload bytes does not fit a frame: not sent\n", __LINE__, __func__, v.id, n);
        return;
    }
    out[0] = v.f[0];
    send(out, int(len));
}

} // namespace links
