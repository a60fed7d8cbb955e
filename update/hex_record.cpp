/*
 * Intel HEX record parsers: ":" count(2) address(4) type(2) data(2 x count) checksum(2), then
 * at least one line-end character. One parser body serves the byte and the word form.
 */
#include "update/firmware_images.h"

namespace {

/* Stores data byte i into the caller's buffer: bytes as they come, or pairs into words. */
struct ByteSink {
    uint8_t *data;
    bool store(int i, uint8_t b, int capacity) const {
        if (i >= capacity) return false;
        data[i] = b;
        return true;
    }
};

struct WordSink {
    uint16_t *words;
    bool store(int i, uint8_t b, int capacity) const {
        // Capacity counts words here: with room for 2 words, bytes 0 to 3 fit and byte 4 is
        // refused.
        if (i / 2 >= capacity) return false;
        // The high half overwrites the whole word, clearing old contents before the low half is
        // ORed in: 0x12 then 0x34 gives 0x1234.
        if (i % 2 == 0)
            words[i / 2] = uint16_t(b << 8);
        else
            words[i / 2] = uint16_t(words[i / 2] | b);
        return true;
    }
};

bool field(const char *line, int pos, int width, uint32_t &out) { return AsciiHexToNum(line + pos, width, &out) == 1; }

// Data goes into the sink before the checksum is verified, so after a 0 return the buffer may hold
// part of a bad record.
template <typename Type, typename Sink>
int parse_record(const char *line, int len, Type *type, uint16_t *address, Sink sink, int *capacity) {
    if (!line || !capacity || len <= 1 || line[0] != ':') return 0;
    uint32_t count, addr, kind, value, checksum;
    if (len <= 3 || !field(line, 1, 2, count)) return 0;
    if (len <= 7 || !field(line, 3, 4, addr)) return 0;
    if (len <= 9 || !field(line, 7, 2, kind)) return 0;
    // Set this early because the image build treats a failed record of type 1 as the end of the
    // file.
    if (type) *type = Type(kind);
    // Characters left after the type field. Each check below wants two digits plus one more
    // character, so ":00000001FF" passes with its line end (3 left) and fails without it (2 left).
    int remaining = len - 9;
    uint32_t sum = count + (addr >> 8) + (addr & 0xFF) + kind;
    for (int i = 0; i < int(count); ++i) {
        if (remaining <= 2 || !field(line, 9 + 2 * i, 2, value)) return 0;
        if (!sink.store(i, uint8_t(value), *capacity)) return 0;
        sum += value;
        remaining -= 2;
    }
    if (remaining <= 2 || !field(line, 9 + 2 * int(count), 2, checksum)) return 0;
    // All record bytes including the checksum must add up to 0 modulo 256: for ":00000001FF", 0x01
    // + 0xFF = 0x100.
    if (((sum + checksum) & 0xFF) != 0) return 0;
    if (address) *address = uint16_t(addr);
    *capacity = int(count);
    return 1;
}

} // namespace

extern "C" {

int AsciiHexToNum(const char *text, int width, uint32_t *value) {
    if (!text || !value || width < 0 || width > 8) return 0;
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) {
        char c = text[i];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        else
            return 0;
        // Each digit shifts in four bits, so the width limit of 8 just fills 32 bits.
        v = (v << 4) | d;
    }
    *value = v;
    return 1;
}

int hex8bit_parse(const char *line, int line_length, uint8_t *type, uint16_t *address, uint8_t *data,
                  int *capacity) {
    if (!data) return 0;
    return parse_record(line, line_length, type, address, ByteSink{data}, capacity);
}

int hex_parse(const char *line, int line_length, uint16_t *type, uint16_t *address, uint16_t *words,
              int *capacity) {
    if (!words) return 0;
    // Capacity goes in as words but comes back as bytes, so callers halve it.
    return parse_record(line, line_length, type, address, WordSink{words}, capacity);
}

} // extern "C"
