/* Hexadecimal text: cloud payloads (upper case) and MD5 digests (lower case). */
#include "core/utils.h"

namespace {

constexpr char kUpper[] = "0123456789ABCDEF";
constexpr char kLower[] = "0123456789abcdef";

// Returns -1 for anything that is not a digit, the string terminator included; with upper_ok
// false, 'A' to 'F' are refused too.
int digit_value(char c, bool upper_ok) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (upper_ok && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

extern "C" {

int at_hex_to_chars(const uint8_t *bytes, int count, char *out, int out_size) {
    if (!bytes || !out || count <= 0 || out_size <= 0)
        return 0;
    // Only whole bytes are written: count 4 with out_size 5 gives n = 2, so 4 characters. No
    // terminator is added.
    int n = out_size < 2 * count ? out_size / 2 : count;
    for (int i = 0; i < n; ++i) {
        out[2 * i] = kUpper[bytes[i] >> 4];
        out[2 * i + 1] = kUpper[bytes[i] & 0x0F];
    }
    return 2 * n;
}

// count is in characters and must be even. A bad digit returns 0, but bytes converted before it
// stay in out.
int at_chars_to_hex(const char *text, uint8_t *out, int count) {
    if (!text || !out || count <= 0 || count % 2)
        return 0;
    for (int i = 0; i < count / 2; ++i) {
        int hi = digit_value(text[2 * i], true);
        int lo = digit_value(text[2 * i + 1], true);
        if (hi < 0 || lo < 0)
            return 0;
        out[i] = (uint8_t)(hi << 4 | lo);
    }
    return count / 2;
}

int encode_32to16(const char *hex32, uint8_t out[16]) {
    if (!hex32 || !out)
        return 0;
    for (int i = 0; i < 16; ++i) {
        int hi = digit_value(hex32[2 * i], false);
        // The second character is read only after a valid first one, so a string shorter than 32
        // stops at its terminator.
        int lo = hi < 0 ? -1 : digit_value(hex32[2 * i + 1], false);
        if (hi < 0 || lo < 0)
            return 0;
        out[i] = (uint8_t)(hi << 4 | lo);
    }
    return 1;
}

// Writes exactly 32 characters and no terminator; a caller wanting a C string adds it.
int decode_16to32(const uint8_t in[16], char *hex32) {
    if (!in || !hex32)
        return 0;
    for (int i = 0; i < 16; ++i) {
        hex32[2 * i] = kLower[in[i] >> 4];
        hex32[2 * i + 1] = kLower[in[i] & 0x0F];
    }
    return 32;
}

void ReverseTab(uint8_t *buf, int len) {
    if (!buf)
        return;
    // An odd len leaves the middle byte in place; len of 1 or less swaps nothing.
    for (int i = 0, j = len - 1; i < j; ++i, --j) {
        uint8_t t = buf[i];
        buf[i] = buf[j];
        buf[j] = t;
    }
}

} // extern "C"
