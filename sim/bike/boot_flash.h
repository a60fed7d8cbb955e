/*
 * The application flash of one simulated bike unit as its bootloader sees it: a fixed region
 * in the unit's address space, divided into sectors. An erase sets a sector to 0xFF and makes
 * it writable until the bootloader is entered again; programming can only clear bits (the
 * stored byte is old AND new), and only inside erased sectors. The image check computes
 * CRC-32/MPEG-2 over the region without its last four bytes and compares it with the
 * little-endian stamp in those bytes; units with 16-bit words (K20) feed each word high byte
 * first, the words being stored low byte first. Not thread-safe: the peer serialises access.
 */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace sim {

struct FlashGeometry {
    const char *name;
    uint32_t base;         /* address of region byte 0, in the unit's address units */
    uint32_t addr_bytes;   /* bytes per address unit: 1, or 2 for 16-bit words */
    uint32_t size;         /* region bytes; the CRC stamp is in the last four */
    uint16_t first_sector; /* number of the sector at region byte 0 */
    uint16_t sectors;
    uint32_t sector_bytes;
    uint16_t block_bytes; /* data bytes a write block must carry */
    bool word_crc;
};

class BootFlash {
public:
    explicit BootFlash(const FlashGeometry &g) : g_(g), bytes_(g.size, 0xFF), erased_(g.sectors, false) {}

    const FlashGeometry &geometry() const { return g_; }
    /* Forgets which sectors were erased (the bootloader was entered anew). */
    void lock_all();
    /* false for a sector outside the unit's range. */
    bool erase(uint32_t sector);
    /* false when the block is outside the region, of the wrong length, or touches a sector not
     * erased since the bootloader was entered. */
    bool program(uint32_t address, const uint8_t *data, size_t len);
    /* CRC-32/MPEG-2 of the region without its stamp, and the stamp. */
    uint32_t computed_crc() const;
    uint32_t stamp() const;
    bool image_valid() const { return computed_crc() == stamp(); }
    const std::vector<uint8_t> &bytes() const { return bytes_; }
    /* Back to a blank region (all 0xFF, nothing erased). */
    void wipe();

private:
    FlashGeometry g_;
    std::vector<uint8_t> bytes_;
    std::vector<bool> erased_;
};

/* CRC-32/MPEG-2 (poly 0x04C11DB7, init 0xFFFFFFFF, not reflected, no final XOR), continued
 * from crc. */
uint32_t crc32_mpeg2(const uint8_t *data, size_t len, uint32_t crc = 0xFFFFFFFF);

} // namespace sim
