/* The BLE chip's input lexer (see chip_lexer.h). */
#include "sim/ble/chip_lexer.h"

#include "links/caret_frame.h"
#include "links/frame.h"

namespace sim {
namespace {
// Splits a byte stream into items with a small state machine: start() picks the framing from the
// first byte, feed() collects until the length field is satisfied, and finish() reports the result
// and returns to idle. The caller must use data() and size() before feeding the next byte. An
// expected_ of zero means that the length is not known yet.
constexpr uint8_t kPackageHead[5] = {'A', 'T', '>', 0x00, 0x05};
// Must not exceed kCapacity, since feed() stores bytes without a bounds check of its own.
constexpr size_t kMaxBusFrame = 256;
} // namespace

const char *chip_item_name(ChipItem k) {
    switch (k) {
    case ChipItem::none: return "none";
    case ChipItem::bus_frame: return "frame";
    case ChipItem::package: return "package";
    case ChipItem::caret: return "caret";
    case ChipItem::bad_frame: return "bad-frame";
    case ChipItem::bad_package: return "bad-package";
    case ChipItem::bad_caret: return "bad-caret";
    }
    return "?";
}

ChipItem ChipLexer::finish(ChipItem kind) {
    // Saved before pos_ is cleared; the buffer itself is untouched, so the item stays readable.
    done_ = pos_;
    state_ = State::idle;
    pos_ = 0;
    expected_ = 0;
    return kind;
}

ChipItem ChipLexer::start(uint8_t b) {
    done_ = 0;
    switch (b) {
    case FRAME_START: state_ = State::bus; break;
    case 'A': state_ = State::package; break;
    case CARET_START: state_ = State::caret; break;
    default: return ChipItem::none;
    }
    buf_[0] = b;
    pos_ = 1;
    return ChipItem::none;
}

ChipItem ChipLexer::feed(uint8_t b) {
    if (state_ == State::idle) return start(b);
    done_ = 0;
    const size_t at = pos_;
    switch (state_) {
    case State::bus:
        buf_[pos_++] = b;
        // Byte 6 completes the little-endian payload length in bytes 5 and 6. A payload of 4 gives
        // a total of 4 + FRAME_OVERHEAD.
        if (at == 6) {
            expected_ = size_t(links::get_le16(buf_, 5)) + FRAME_OVERHEAD;
            if (expected_ > kMaxBusFrame) return finish(ChipItem::bad_frame);
        }
        if (expected_ && pos_ == expected_)
            return finish(links::frame_check(buf_, pos_) == links::FrameCheck::ok ? ChipItem::bus_frame
                                                                                   : ChipItem::bad_frame);
        return ChipItem::none;
    case State::package:
        if (at < sizeof kPackageHead && b != kPackageHead[at]) {
            /* not a package after all: damaged once it got to "AT>", and b may start another */
            const bool damaged = at >= 3;
            // "AT" followed by 0x5E yields no item and starts a caret; "AT>" followed by 0x02
            // reports a damaged package of size 0 and starts a bus frame.
            reset();
            start(b);
            return damaged ? ChipItem::bad_package : ChipItem::none;
        }
        buf_[pos_++] = b;
        // Six bytes up to the length plus two trailer bytes: L = 255 gives 263, within the buffer.
        if (at == 5) expected_ = size_t(b) + 8;
        if (expected_ && pos_ == expected_) {
            const size_t l = buf_[5];
            bool ok = buf_[pos_ - 2] == 0x0D && buf_[pos_ - 1] == 0x0A && l >= FRAME_OVERHEAD &&
                      size_t(links::get_le16(buf_, 6 + 5)) + FRAME_OVERHEAD == l &&
                      links::frame_check(buf_ + 6, l) == links::FrameCheck::ok;
            return finish(ok ? ChipItem::package : ChipItem::bad_package);
        }
        return ChipItem::none;
    case State::caret:
        buf_[pos_++] = b;
        if (at == 1 && b != 0x00) return finish(ChipItem::bad_caret);
        if (at == 2) {
            expected_ = b;
            // Three bytes are already stored, so a total of 2 could never be matched and storing
            // would run on past the buffer.
            if (expected_ < CARET_OVERHEAD) return finish(ChipItem::bad_caret);
        }
        if (expected_ && pos_ == expected_)
            return finish(links::caret_valid(buf_, pos_) ? ChipItem::caret : ChipItem::bad_caret);
        return ChipItem::none;
    case State::idle: break;
    }
    return ChipItem::none;
}

} // namespace sim
