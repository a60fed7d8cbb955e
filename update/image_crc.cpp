/* Checksum routines of the firmware images: CRC-32/MPEG-2 (table-driven) and standard CRC-32. */
#include <array>

#include "update/firmware_images.h"

namespace {

constexpr std::array<uint32_t, 256> make_mpeg2_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        // Eight steps, one for each bit of the index, shifted out at the top. For i = 1, c starts
        // as 0x01000000, seven plain shifts bring the bit to 0x80000000, and the eighth drops it
        // and leaves 0x04C11DB7 as t[1].
        for (int b = 0; b < 8; ++b) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 256> make_reflected_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // The mirror image: bits leave at the bottom, so i = 128 reaches 1 after seven shifts and
        // t[128] is 0xEDB88320.
        for (int b = 0; b < 8; ++b) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr auto kMpeg2 = make_mpeg2_table();
constexpr auto kReflected = make_reflected_table();

inline uint32_t mpeg2_step(uint32_t crc, uint8_t byte) { return kMpeg2[((crc >> 24) ^ byte) & 0xFF] ^ (crc << 8); }

} // namespace

extern "C" {

uint32_t CRCCCITT8bit(const uint8_t *data, uint32_t len, uint32_t init, uint32_t xorout) {
    uint32_t crc = init;
    for (uint32_t i = 0; i < len; ++i) crc = mpeg2_step(crc, data[i]);
    return crc ^ xorout;
}

// count is in words, not bytes. Each word goes in high byte first whatever the host's byte order:
// 0x1234 is fed as 12, 34.
uint32_t CRCCCITT(const uint16_t *words, uint32_t count, uint32_t init, uint32_t xorout) {
    uint32_t crc = init;
    for (uint32_t i = 0; i < count; ++i) {
        crc = mpeg2_step(crc, uint8_t(words[i] >> 8));
        crc = mpeg2_step(crc, uint8_t(words[i]));
    }
    return crc ^ xorout;
}

// Low byte first: 0x1234 is fed as 34, 12.
uint32_t CRCCCITT2(const uint16_t *words, uint32_t count, uint32_t init, uint32_t xorout) {
    uint32_t crc = init;
    for (uint32_t i = 0; i < count; ++i) {
        crc = mpeg2_step(crc, uint8_t(words[i]));
        crc = mpeg2_step(crc, uint8_t(words[i] >> 8));
    }
    return crc ^ xorout;
}

uint32_t crc32_compute(const uint8_t *data, uint32_t len, const uint32_t *previous) {
    // *previous is a finished CRC; inverting it undoes the final inversion, so a later piece
    // continues the sum. Null starts a new one.
    uint32_t crc = previous ? ~*previous : 0xFFFFFFFFu;
    for (uint32_t i = 0; i < len; ++i) crc = kReflected[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

} // extern "C"
