/*
 * SLIP framing of the DFU link (RFC 1055): in the data 0xC0 becomes DB DC and 0xDB becomes
 * DB DD; every frame ends with one 0xC0 and has no leading 0xC0.
 */
#include "update/dfu.h"

namespace {
constexpr uint8_t kEnd = 0xC0, kEsc = 0xDB, kEscEnd = 0xDC, kEscEsc = 0xDD;
}

extern "C" {

int encode_slip(uint8_t *dst, uint32_t *dst_len, const uint8_t *src, uint32_t src_len) {
    if (!dst || !dst_len || (!src && src_len)) return -1;
    uint32_t n = 0;
    for (uint32_t i = 0; i < src_len; ++i) {
        if (src[i] == kEnd) {
            dst[n++] = kEsc;
            dst[n++] = kEscEnd;
        } else if (src[i] == kEsc) {
            dst[n++] = kEsc;
            dst[n++] = kEscEsc;
        } else {
            dst[n++] = src[i];
        }
    }
    dst[n++] = kEnd;
    *dst_len = n;
    return 0;
}

int decode_slip(uint8_t *dst, uint32_t dst_cap, uint32_t *dst_len, const uint8_t *src, uint32_t src_len) {
    if (!dst || !dst_len || !src) return -1;
    uint32_t n = 0;
    for (uint32_t i = 0; i < src_len; ++i) {
        uint8_t b = src[i];
        if (b == kEnd) {
            *dst_len = n;
            return 0;
        }
        if (b == kEsc) {
            if (++i >= src_len) return -1;
            if (src[i] == kEscEnd)
                b = kEnd;
            else if (src[i] == kEscEsc)
                b = kEsc;
            else
                return -1;
        }
        if (n >= dst_cap) return -1;
        dst[n++] = b;
    }
    return -1;
}

} // extern "C"
