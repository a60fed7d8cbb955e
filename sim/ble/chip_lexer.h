/*
 * What the box writes to the BLE chip, split into its three framings: bus frames addressed to
 * the chip (0x02 ...), "AT>" packages carrying a bus frame for the phone app ("AT>" 00 05 L
 * frame[L] 0D 0A), and caret frames for the chip's own control (0x5E 00 T ...).
 *
 * Bytes arrive one at a time and reads may cut an item anywhere; bytes outside an item are
 * skipped. A byte that cannot continue the item in progress ends it as damaged and is looked
 * at again as a possible start. Nothing is stored past the 300-byte buffer: the length fields
 * bound every item (a bus frame on this link is at most 256 bytes, a package 255, a caret 255).
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace sim {

enum class ChipItem : uint8_t {
    none,        /* nothing complete yet */
    bus_frame,   /* a valid bus frame (CRC checked) */
    package,     /* a well-formed "AT>" package whose enclosed frame is valid */
    caret,       /* a caret frame with a good CRC */
    bad_frame,   /* a bus frame with a bad CRC or end byte, or too long */
    bad_package, /* a package with a bad header, trailer or enclosed frame */
    bad_caret,   /* a caret frame with a bad zero byte, length or CRC */
};

const char *chip_item_name(ChipItem k);

class ChipLexer {
public:
    static constexpr size_t kCapacity = 300;

    /* Feeds one byte; returns the kind of the item it completed (none while incomplete).
     * After a complete item data()/size() hold its bytes until the next feed (a damaged item
     * may report size 0). */
    ChipItem feed(uint8_t b);
    /* A gap on the line: drops the item in progress. */
    void reset() { state_ = State::idle, pos_ = 0, expected_ = 0; }
    const uint8_t *data() const { return buf_; }
    size_t size() const { return done_; }

private:
    enum class State : uint8_t { idle, bus, package, caret };

    ChipItem start(uint8_t b);
    ChipItem finish(ChipItem kind);

    State state_ = State::idle;
    uint8_t buf_[kCapacity] = {};
    size_t pos_ = 0, expected_ = 0, done_ = 0;
};

} // namespace sim
