/* CRC-16/ARC: polynomial 0x8005, reflected input and result, initial value 0, no final XOR. */
#include "core/utils.h"
#include "core/crc16_arc.h"

namespace {
// Mirrors the bit order: bit i moves to bit kBits - 1 - i, so an 8-bit 0x01 becomes 0x80 and a
// 16-bit 0x0001 becomes 0x8000.
template <typename T> T reverse_bits(T in) {
    constexpr int kBits = 8 * sizeof(T);
    T out = 0;
    for (int i = 0; i < kBits; ++i)
        if (in & (T)(1u << i))
            out |= (T)(1u << (kBits - 1 - i));
    return out;
}
} // namespace

extern "C" {

// The source is read completely before the result is stored, so both pointers may name the same
// byte.
void InvertUint8(uint8_t *dst, const uint8_t *src) { *dst = reverse_bits(*src); }
void InvertUint16(uint16_t *dst, const uint16_t *src) { *dst = reverse_bits(*src); }

void InvertUINT8(uint8_t *dst, const uint8_t *src) { InvertUint8(dst, src); }
void InvertUINT16(uint16_t *dst, const uint16_t *src) { InvertUint16(dst, src); }

uint16_t crc16_ibm(const uint8_t *data, uint32_t len) { return data ? iot::crc16_arc(data, len) : 0; }

uint16_t crc16_IBM(const uint8_t *data, uint32_t len) { return crc16_ibm(data, len); }

} // extern "C"
