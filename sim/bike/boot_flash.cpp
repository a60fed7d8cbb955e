/* Flash model of a simulated bike unit (see boot_flash.h). */
#include "sim/bike/boot_flash.h"

#include <algorithm>

#include "core/byte_io.h"

namespace sim {

// Models flash whose bytes can be programmed only in sectors erased since the last lock, and
// checks an image with a bit-by-bit CRC. erase() opens a sector, program() ANDs a block into it,
// and lock_all() closes all sectors without touching their bytes. computed_crc() and stamp() read
// the same region, so the check reflects whatever was programmed last.
uint32_t crc32_mpeg2(const uint8_t *data, size_t len, uint32_t crc) {
    for (size_t i = 0; i < len; ++i) {
        crc ^= uint32_t(data[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

void BootFlash::lock_all() { std::fill(erased_.begin(), erased_.end(), false); }

void BootFlash::wipe() {
    std::fill(bytes_.begin(), bytes_.end(), 0xFF);
    lock_all();
}

bool BootFlash::erase(uint32_t sector) {
    if (sector < g_.first_sector || sector >= uint32_t(g_.first_sector) + g_.sectors) return false;
    uint32_t index = sector - g_.first_sector;
    size_t from = size_t(index) * g_.sector_bytes;
    // The last sector may reach past the region: HX40 sector 7 starts at 0x30000 and would end at
    // 0x38000, so it is cut to 0x37000.
    size_t to = std::min(from + g_.sector_bytes, bytes_.size());
    if (from < to) std::fill(bytes_.begin() + long(from), bytes_.begin() + long(to), 0xFF);
    erased_[index] = true;
    return true;
}

bool BootFlash::program(uint32_t address, const uint8_t *data, size_t len) {
    if (address < g_.base || len != g_.block_bytes) return false;
    // Addresses may count words: K20 address 0x3E8400 is 0x400 units past base, so byte offset
    // 0x800.
    size_t off = size_t(address - g_.base) * g_.addr_bytes;
    if (off + len > bytes_.size() || off % len != 0) return false;
    for (size_t s = off / g_.sector_bytes; s <= (off + len - 1) / g_.sector_bytes; ++s)
        if (!erased_[s]) return false;
    for (size_t i = 0; i < len; ++i) bytes_[off + i] &= data[i];
    return true;
}

uint32_t BootFlash::computed_crc() const {
    const size_t n = bytes_.size() - 4;
    if (!g_.word_crc) return crc32_mpeg2(bytes_.data(), n);
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i + 1 < n; i += 2) {
        const uint8_t hi_first[2] = {bytes_[i + 1], bytes_[i]};
        crc = crc32_mpeg2(hi_first, 2, crc);
    }
    return crc;
}

uint32_t BootFlash::stamp() const { return iot::get_le32(bytes_.data(), bytes_.size() - 4); }

} // namespace sim
