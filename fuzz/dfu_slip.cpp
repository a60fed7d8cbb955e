/*
 * SLIP framing of the BLE chip DFU (encode_slip, decode_slip).
 *
 * Input: a capacity byte for the decoder's output, then bytes. The bytes are decoded as a
 * received answer (into a buffer of that capacity with a guard area behind it) and encoded
 * and decoded back as a request.
 *
 * Properties: the decoder never writes past its capacity; a decoded frame is no longer than
 * the bytes up to the first 0xC0; decoding what was encoded gives the bytes back; an encoded
 * frame holds exactly one 0xC0, at its end.
 */
#include "fuzz/support/fuzz_support.h"
#include "update/dfu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    const uint32_t cap = in.u8();
    std::vector<uint8_t> bytes = in.bytes(in.left());
    constexpr size_t kGuard = 16;

    std::vector<uint8_t> out(cap + kGuard, 0xA5);
    uint32_t n = 0;
    if (decode_slip(out.data(), cap, &n, bytes.data(), uint32_t(bytes.size())) == 0) {
        FUZZ_CHECK(n <= cap, "decoded %u bytes into %u", unsigned(n), unsigned(cap));
        const void *end = bytes.empty() ? nullptr : std::memchr(bytes.data(), 0xC0, bytes.size());
        FUZZ_CHECK(end, "a frame without its end byte");
        FUZZ_CHECK(n <= size_t(static_cast<const uint8_t *>(end) - bytes.data()), "frame longer than its bytes");
    }
    for (size_t i = cap; i < out.size(); ++i) FUZZ_CHECK(out[i] == 0xA5, "decoder wrote past its capacity");

    if (bytes.size() > SLIP_MAX_REQUEST) bytes.resize(SLIP_MAX_REQUEST);
    std::vector<uint8_t> wire(2 * bytes.size() + 1);
    uint32_t w = 0;
    FUZZ_CHECK(encode_slip(wire.data(), &w, bytes.data(), uint32_t(bytes.size())) == 0, "encode refused");
    FUZZ_CHECK(w >= 1 && w <= wire.size() && wire[w - 1] == 0xC0, "encoded frame end");
    FUZZ_CHECK(std::memchr(wire.data(), 0xC0, w - 1) == nullptr, "0xC0 inside an encoded frame");
    std::vector<uint8_t> back(bytes.size() + 1);
    uint32_t b = 0;
    FUZZ_CHECK(decode_slip(back.data(), uint32_t(back.size()), &b, wire.data(), w) == 0, "own frame refused");
    FUZZ_CHECK(b == bytes.size() && (b == 0 || std::memcmp(back.data(), bytes.data(), b) == 0), "round trip differs");
    return 0;
}
