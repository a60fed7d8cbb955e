/*
 * The frame assembler of the three serial links: one state machine, sized by a table row.
 *
 * Bytes arrive one at a time. Before a frame starts, anything but 0x02 is skipped. Once the
 * length field is in, the expected total is known (the BLE/MCU link sizes by byte 5 alone,
 * the GD32 and dealer links by bytes 5-6). A frame that would not fit the link's buffer is
 * dropped at once and the assembler waits for the next 0x02; nothing is stored past the
 * buffer. A gap longer than the link's byte wait drops the partial frame (the reader calls
 * reset()). Header-only: the simulated peers use it too.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "links/frame.h"

namespace links {

enum class LengthRule : uint8_t {
    le16_at_5, /* expected = (byte 5 | byte 6 << 8) + 10, known after byte 6 */
    u8_at_5,   /* expected = byte 5 + 10, known after byte 5 */
};

struct LinkSizing {
    const char *name;
    LengthRule rule;
    uint32_t byte_wait_ms; /* gap that drops a partial frame */
    uint32_t capacity;     /* assembler buffer */
};

/* The three links, as the wire has them. */
inline constexpr LinkSizing kGd32Sizing{"GD32", LengthRule::le16_at_5, 2000, 64};
inline constexpr LinkSizing kMcuSizing{"BLE/MCU", LengthRule::u8_at_5, 2000, 256};
inline constexpr LinkSizing kEcuSizing{"dealer", LengthRule::le16_at_5, 100, 2100};

class FrameAssembler {
public:
    enum class Step : uint8_t {
        skipped,   /* noise before a frame */
        stored,    /* byte kept, frame not complete */
        complete,  /* a whole frame is in buffer()[0..length()) (not yet validated) */
        oversized, /* declared length exceeds the buffer: dropped, resynchronising */
    };

    /* buf must hold sizing.capacity bytes and outlive the assembler. */
    FrameAssembler(const LinkSizing &sizing, uint8_t *buf) : sizing_(sizing), buf_(buf) {}

    void reset() {
        pos_ = 0;
        expected_ = 0;
    }
    uint32_t pos() const { return pos_; }
    uint32_t length() const { return expected_; }
    uint8_t *buffer() const { return buf_; }
    const LinkSizing &sizing() const { return sizing_; }

    Step feed(uint8_t byte) {
        if (pos_ == 0) {
            if (byte != FRAME_START) return Step::skipped;
            expected_ = 0;
        }
        buf_[pos_++] = byte;
        if (expected_ == 0) {
            if (sizing_.rule == LengthRule::u8_at_5 && pos_ == 6)
                expected_ = uint32_t(buf_[5]) + FRAME_OVERHEAD;
            else if (sizing_.rule == LengthRule::le16_at_5 && pos_ == 7)
                expected_ = uint32_t(get_le16(buf_, 5)) + FRAME_OVERHEAD;
            if (expected_ > sizing_.capacity) {
                reset();
                return Step::oversized;
            }
        }
        if (expected_ != 0 && pos_ == expected_) {
            pos_ = 0;
            return Step::complete;
        }
        return Step::stored;
    }

private:
    const LinkSizing &sizing_;
    uint8_t *buf_;
    uint32_t pos_ = 0;
    uint32_t expected_ = 0;
};

} // namespace links
