/*
 * Turns length-bounded attribute text into integers: decimal triples, single decimals and
 * hexadecimal words. Both decimal parsers go through next_number, which moves the caller's
 * position only on success, so parse_reading can call it repeatedly and stop at the first failure.
 * Text after the last digit used is not examined: "12abc" parses as 12.
 */
#include "motion/reading_parse.h"

namespace motion {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

/* One signed decimal at text[*pos]; blanks before it are skipped. */
bool next_number(const char *text, size_t len, size_t *pos, int32_t *out) {
    size_t i = *pos;
    while (i < len && is_blank(text[i]))
        ++i;
    bool negative = false;
    if (i < len && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    size_t digits = 0;
    int64_t v = 0;
    while (i < len && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + (text[i++] - '0');
        // The bound is one above INT32_MAX so that -2147483648 gets through; testing after each
        // digit also keeps v far from overflowing 64 bits.
        if (v > int64_t(INT32_MAX) + 1)
            return false;
        ++digits;
    }
    if (digits == 0)
        return false;
    v = negative ? -v : v;
    // Refuses +2147483648, which the bound in the loop lets pass.
    if (v > INT32_MAX || v < INT32_MIN)
        return false;
    *out = int32_t(v);
    *pos = i;
    return true;
}

} // namespace

int parse_reading(const char *text, size_t len, int32_t out[3]) {
    if (!text || !out)
        return 0;
    size_t pos = 0;
    int n = 0;
    // A trailing newline still enters the loop, but next_number then finds no digit, so "1 2\n"
    // returns 2.
    while (n < 3 && pos < len && text[pos] != '\0') {
        int32_t v;
        if (!next_number(text, len, &pos, &v))
            break;
        out[n++] = v;
    }
    return n;
}

bool parse_decimal(const char *text, size_t len, int32_t *out) {
    size_t pos = 0;
    return text && out && next_number(text, len, &pos, out);
}

bool parse_hex_word(const char *text, size_t len, uint32_t *out) {
    if (!text || !out)
        return false;
    size_t i = 0;
    while (i < len && is_blank(text[i]))
        ++i;
    if (i + 1 < len && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        i += 2;
    uint64_t v = 0;
    size_t digits = 0;
    for (; i < len; ++i, ++digits) {
        char c = text[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            break;
        v = v * 16 + uint64_t(d);
        if (v > UINT32_MAX)
            return false;
    }
    // Also catches a bare "0x", whose prefix was skipped above.
    if (digits == 0)
        return false;
    *out = uint32_t(v);
    return true;
}

} // namespace motion
