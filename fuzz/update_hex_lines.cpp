/*
 * The HEX builders' line reader and both record parsers.
 *
 * The input is a capacity byte (the data room handed to the parsers, 0..200), then the text of
 * a HEX file. Every line the reader hands out is parsed by the byte and the word parser.
 *
 * Properties: the reader's lines are copies of the input in order, at most 200 characters,
 * a line of 200 ends in a line end, and the reader always moves on; the parsers write nothing
 * past the room they were given (guard areas stay intact); the two parsers agree on success,
 * type, address and byte count, the words are the bytes paired high byte first; an accepted
 * record has a zero checksum sum and is exactly as long as its byte count says.
 */
#include <cctype>

#include "fuzz/support/fuzz_support.h"
#include "update/firmware_images.h"
#include "update/hex_lines.h"

namespace {

constexpr int kGuard = 16;
constexpr uint8_t kGuardByte = 0xA5;

uint8_t hex_byte(const char *p) {
    uint32_t v = 0;
    AsciiHexToNum(p, 2, &v);
    return uint8_t(v);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    const int capacity = int(in.below(201));
    const std::vector<uint8_t> file = in.bytes(in.left());

    update::HexLineReader reader{file.data(), file.size()};
    char line[update::kHexLineMax];
    size_t consumed = 0;
    for (;;) {
        int len = -1;
        const size_t before = reader.pos;
        update::LineResult r = reader.next(line, len);
        FUZZ_CHECK(len >= 0 && len <= update::kHexLineMax, "line of %d characters", len);
        FUZZ_CHECK(reader.pos <= file.size(), "reader at %zu of %zu", reader.pos, file.size());
        FUZZ_CHECK(before == consumed, "reader skipped bytes");
        FUZZ_CHECK(len == 0 || std::memcmp(line, file.data() + before, size_t(len)) == 0, "line is not a copy of the input");
        if (r == update::LineResult::end) {
            FUZZ_CHECK(before == file.size() && len == 0, "end before the end of the data");
            break;
        }
        if (r != update::LineResult::line) break;
        FUZZ_CHECK(reader.pos > before, "reader did not move");
        if (len == update::kHexLineMax) FUZZ_CHECK(line[len - 1] == '\r' || line[len - 1] == '\n', "200 characters without line end");
        consumed = reader.pos;

        std::vector<uint8_t> bytes(size_t(capacity) + kGuard, kGuardByte);
        std::vector<uint16_t> words(size_t(capacity) + kGuard, 0xA5A5);
        uint8_t type8 = 0xEE;
        uint16_t type16 = 0xFFFF, addr8 = 0, addr16 = 0; /* no 8-bit type field reads as 0xFFFF */
        int cap8 = capacity, cap16 = capacity;
        int ok8 = hex8bit_parse(line, len, &type8, &addr8, bytes.data(), &cap8);
        int ok16 = hex_parse(line, len, &type16, &addr16, words.data(), &cap16);
        for (int i = capacity; i < capacity + kGuard; ++i) {
            FUZZ_CHECK(bytes[size_t(i)] == kGuardByte, "byte parser wrote past its room of %d", capacity);
            FUZZ_CHECK(words[size_t(i)] == 0xA5A5, "word parser wrote past its room of %d", capacity);
        }
        FUZZ_CHECK(type16 == 0xFFFF ? type8 == 0xEE : type16 == type8, "types %u and %u", type8, type16);
        if (!ok8) continue;
        /* the word parser has room for twice as many bytes, so it accepts whatever the byte parser does */
        FUZZ_CHECK(ok16 == 1 && addr8 == addr16 && cap8 == cap16, "parsers disagree");
        const int n = cap8;
        FUZZ_CHECK(n <= capacity && len >= 11 + 2 * n + 1, "record of %d bytes in a line of %d", n, len);
        FUZZ_CHECK(hex_byte(line + 1) == n, "byte count field");
        unsigned sum = 0;
        for (int i = 0; i < 4 + n + 1; ++i) sum += hex_byte(line + 1 + 2 * i);
        FUZZ_CHECK((sum & 0xFF) == 0, "accepted record with checksum sum %u", sum & 0xFF);
        for (int i = 0; i < n; ++i) FUZZ_CHECK(bytes[size_t(i)] == hex_byte(line + 9 + 2 * i), "data byte %d", i);
        for (int j = 0; j < n / 2; ++j)
            FUZZ_CHECK(words[size_t(j)] == uint16_t(bytes[size_t(2 * j)] << 8 | bytes[size_t(2 * j + 1)]), "word %d", j);
    }
    return 0;
}
