/*
 * Reading and writing multi-byte fields of wire and file records at a byte offset, in a stated
 * byte order. Every record of the service goes through these, never through struct casts.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace iot {

inline uint16_t get_le16(const uint8_t *b, size_t off) { return uint16_t(b[off] | (b[off + 1] << 8)); }
inline uint32_t get_le32(const uint8_t *b, size_t off) {
    return uint32_t(b[off]) | (uint32_t(b[off + 1]) << 8) | (uint32_t(b[off + 2]) << 16) |
           (uint32_t(b[off + 3]) << 24);
}
inline void put_le16(uint8_t *b, size_t off, uint16_t v) {
    b[off] = uint8_t(v);
    b[off + 1] = uint8_t(v >> 8);
}
inline void put_le32(uint8_t *b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[off + i] = uint8_t(v >> (8 * i));
}

inline uint16_t get_be16(const uint8_t *b, size_t off) { return uint16_t((b[off] << 8) | b[off + 1]); }
inline uint32_t get_be32(const uint8_t *b, size_t off) {
    return (uint32_t(b[off]) << 24) | (uint32_t(b[off + 1]) << 16) | (uint32_t(b[off + 2]) << 8) |
           uint32_t(b[off + 3]);
}
inline void put_be32(uint8_t *b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[off + i] = uint8_t(v >> (8 * (3 - i)));
}

} // namespace iot
