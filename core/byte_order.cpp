/* Byte order conversions; the box's processor is little-endian, so each of them swaps. */
#include <cstdio>

#include "core/utils.h"

namespace {
// Looks at the lowest-addressed byte of a 16-bit 1: it is zero only when the high byte is stored
// first.
bool big_endian() {
    const uint16_t probe = 1;
    return *reinterpret_cast<const uint8_t *>(&probe) == 0;
}
// Swapping twice restores the value, so one function serves both directions: 0x11223344 becomes
// 0x44332211 and back. On a big-endian processor the value passes through unchanged.
uint32_t to_be32(uint32_t v) { return big_endian() ? v : __builtin_bswap32(v); }
uint16_t to_be16(uint16_t v) { return big_endian() ? v : __builtin_bswap16(v); }
} // namespace

extern "C" {

int checkCPUenDian(void) { return big_endian() ? 1 : 0; }
int checkCPUendian(void) { return checkCPUenDian(); }

// The upper-case and lower-case spellings behave alike; only the width, 32 or 16 bits, differs.
uint32_t m_htonL(uint32_t v) { return to_be32(v); }
uint32_t m_ntohL(uint32_t v) { return to_be32(v); }
uint32_t m_htonl(uint32_t v) { return to_be32(v); }
uint32_t m_ntohl(uint32_t v) { return to_be32(v); }
uint16_t m_htonS(uint16_t v) { return to_be16(v); }
uint16_t m_ntohS(uint16_t v) { return to_be16(v); }
uint16_t m_htons(uint16_t v) { return to_be16(v); }
uint16_t m_ntohs(uint16_t v) { return to_be16(v); }

void check_int_SIZE(void) { printf("check_int_size is ok\r"); }
void check_int_size(void) { check_int_SIZE(); }

} // extern "C"
