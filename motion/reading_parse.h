/*
 * Parser of the sensor's reading attributes ("x y z" as signed decimal integers). Bounded by
 * the given length; stops at the first thing that is not a number.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace motion {

/* Up to three numbers (blank separated, optional sign, each within 32 bits) into out; the
 * count parsed. A number that does not fit 32 bits ends the parse. */
int parse_reading(const char *text, size_t len, int32_t out[3]);

/* "0x..." hexadecimal word of the temperature attribute: true with the value. */
bool parse_hex_word(const char *text, size_t len, uint32_t *out);

/* Decimal integer of a small attribute (range, rate, threshold): true with the value. */
bool parse_decimal(const char *text, size_t len, int32_t *out);

} // namespace motion
