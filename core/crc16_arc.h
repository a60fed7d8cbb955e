/*
 * CRC-16/ARC (polynomial 0x8005 reflected = 0xA001, initial value 0, no final XOR; check value
 * 0xBB3D over "123456789"). Header-only and constexpr so that the caret frames of the BLE chip
 * are built and checked with the same code by the box and by the simulated chip; crc16_ibm
 * (core/utils.h) is its C surface.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace iot {

constexpr uint16_t crc16_arc(const uint8_t *data, size_t len) {
    uint16_t crc = 0;
    for (size_t i = 0; i < len; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

} // namespace iot
