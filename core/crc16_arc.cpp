/* CRC-16/ARC: polynomial 0x8005, reflected input and result, initial value 0, no final XOR. */
#include "core/utils.h"

extern "C" {

void InvertUint8(uint8_t *dst, const uint8_t *src) {
    const uint8_t in = *src;
    uint8_t out = 0;
    for (int i = 0; i < 8; ++i)
        if (in & (1u << i))
            out |= (uint8_t)(1u << (7 - i));
    *dst = out;
}

void InvertUint16(uint16_t *dst, const uint16_t *src) {
    const uint16_t in = *src;
    uint16_t out = 0;
    for (int i = 0; i < 16; ++i)
        if (in & (1u << i))
            out |= (uint16_t)(1u << (15 - i));
    *dst = out;
}

void InvertUINT8(uint8_t *dst, const uint8_t *src) { InvertUint8(dst, src); }
void InvertUINT16(uint16_t *dst, const uint16_t *src) { InvertUint16(dst, src); }

uint16_t crc16_ibm(const uint8_t *data, uint32_t len) {
    constexpr uint16_t kPoly = 0x8005;
    uint16_t crc = 0;
    if (!data)
        return 0;
    while (len--) {
        uint8_t c = *data++;
        InvertUint8(&c, &c);
        crc ^= (uint16_t)(c << 8);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ kPoly) : (uint16_t)(crc << 1);
    }
    InvertUint16(&crc, &crc);
    return crc;
}

uint16_t crc16_IBM(const uint8_t *data, uint32_t len) { return crc16_ibm(data, len); }

} // extern "C"
