/*
 * The simulated BLE chip's input lexer: the box's bus frames, "AT>" packages and caret frames
 * in one byte stream.
 *
 * The input is a script of steps: a kind byte (0 raw bytes, 1 a bus frame, 2 a package, 3 a
 * caret frame), then for raw a run of bytes, for the others the fields the target builds a
 * well-formed item from (dst, src, id le16, payload run; command and parameter run).
 *
 * Properties: every item reported complete is well formed and no longer than the lexer's
 * buffer; a well-formed item fed to an idle lexer comes out once, whole, at its last byte.
 */
#include <cstring>

#include "fuzz/support/fuzz_support.h"
#include "links/caret_frame.h"
#include "sim/ble/chip_lexer.h"

namespace {

void check_item(sim::ChipItem k, const uint8_t *d, size_t n) {
    FUZZ_CHECK(n <= sim::ChipLexer::kCapacity, "item of %zu bytes", n);
    switch (k) {
    case sim::ChipItem::bus_frame:
        FUZZ_CHECK(links::frame_check(d, n) == links::FrameCheck::ok && links::frame_len_field(d) + FRAME_OVERHEAD == n,
                   "bad bus frame of %zu bytes", n);
        break;
    case sim::ChipItem::package:
        FUZZ_CHECK(n >= 18 && std::memcmp(d, "AT>\0\x05", 5) == 0 && d[5] + 8u == n && d[n - 2] == 0x0D && d[n - 1] == 0x0A &&
                       links::frame_check(d + 6, d[5]) == links::FrameCheck::ok,
                   "bad package of %zu bytes", n);
        break;
    case sim::ChipItem::caret: FUZZ_CHECK(links::caret_valid(d, n), "bad caret of %zu bytes", n); break;
    default: break;
    }
}

std::vector<uint8_t> build(fuzz::Reader &in, int kind) {
    std::vector<uint8_t> out;
    if (kind == 3) {
        uint8_t cmd = in.u8();
        std::vector<uint8_t> p = in.run();
        out.resize(links::kCaretMax);
        out.resize(links::caret_build(out.data(), out.size(), cmd, p.data(), p.size()));
        return out;
    }
    uint8_t dst = in.u8(), src = in.u8();
    uint16_t id = in.u16();
    std::vector<uint8_t> p = in.run();
    if (kind == 2 && p.size() > 237) p.resize(237); /* a package holds at most 247 frame bytes */
    if (kind == 1 && p.size() > 246) p.resize(246); /* a frame on this link is at most 256 bytes */
    std::vector<uint8_t> f(p.size() + FRAME_OVERHEAD);
    links::frame_build(f.data(), f.size(), dst, src, id, p.data(), p.size());
    if (kind == 1) return f;
    out = {'A', 'T', '>', 0x00, 0x05, uint8_t(f.size())};
    out.insert(out.end(), f.begin(), f.end());
    out.push_back(0x0D);
    out.push_back(0x0A);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    sim::ChipLexer stream;
    while (in.left() > 0) {
        const int kind = int(in.below(4));
        std::vector<uint8_t> bytes = kind == 0 ? in.run() : build(in, kind);
        for (uint8_t b : bytes) {
            sim::ChipItem k = stream.feed(b);
            if (k != sim::ChipItem::none) check_item(k, stream.data(), stream.size());
        }
        if (kind == 0 || bytes.empty()) continue;
        sim::ChipLexer idle;
        size_t whole = 0, last = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            sim::ChipItem k = idle.feed(bytes[i]);
            if (k == sim::ChipItem::none) continue;
            check_item(k, idle.data(), idle.size());
            if (k != sim::ChipItem::bad_frame && k != sim::ChipItem::bad_package && k != sim::ChipItem::bad_caret) {
                ++whole;
                last = i;
                FUZZ_CHECK(idle.size() == bytes.size() && std::memcmp(idle.data(), bytes.data(), bytes.size()) == 0,
                           "item of kind %d came out as %zu of %zu bytes", kind, idle.size(), bytes.size());
            }
        }
        FUZZ_CHECK(whole == 1 && last == bytes.size() - 1, "item of kind %d came out %zu times", kind, whole);
    }
    return 0;
}
