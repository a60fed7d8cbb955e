/*
 * Byte helpers for the cloud records: every record is read and written field by field in
 * little-endian order (the SNTP packet in big-endian), never by casting structs onto bytes.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace cloud {

inline void put_le16(uint8_t *b, size_t off, uint16_t v) {
    b[off] = uint8_t(v);
    b[off + 1] = uint8_t(v >> 8);
}
inline void put_le32(uint8_t *b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[off + i] = uint8_t(v >> (8 * i));
}
inline uint16_t get_le16(const uint8_t *b, size_t off) { return uint16_t(b[off] | (b[off + 1] << 8)); }
inline uint32_t get_le32(const uint8_t *b, size_t off) {
    return uint32_t(b[off]) | (uint32_t(b[off + 1]) << 8) | (uint32_t(b[off + 2]) << 16) |
           (uint32_t(b[off + 3]) << 24);
}
inline void put_be32(uint8_t *b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[off + i] = uint8_t(v >> (8 * (3 - i)));
}
inline uint32_t get_be32(const uint8_t *b, size_t off) {
    return (uint32_t(b[off]) << 24) | (uint32_t(b[off + 1]) << 16) | (uint32_t(b[off + 2]) << 8) |
           uint32_t(b[off + 3]);
}
inline uint16_t get_be16(const uint8_t *b, size_t off) { return uint16_t((b[off] << 8) | b[off + 1]); }

/* Every record exchanged with the cloud starts with these four bytes. */
constexpr uint8_t kRecordHead[4] = {0x01, 0x02, 0x03, 0x06};

} // namespace cloud
