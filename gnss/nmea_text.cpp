/*
 * NMEA text routines: checksum, field extraction, coordinate conversion and the GSV
 * normaliser. Pure functions over terminated texts; every output is bounded by its size.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "gnss/gnss.h"
#include "gnss/gnss_internal.h"

namespace {

/* Characters that end a field and the sentence's data part. */
bool ends_data(char c) { return c == '\0' || c == '\r' || c == '\n' || c == '*'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

/* Longest GSV text the normaliser reads. */
constexpr size_t kGsvWorkChars = 127;
/* Output size of the two-argument normaliser (its callers provide 256 bytes). */
constexpr size_t kGsvOutSize = 256;

} // namespace

namespace gnss {

bool parse_coordinate(const char *text, int d, uint32_t *micro) {
    *micro = 0;
    if (!text || d <= 0)
        return false;
    uint64_t degrees = 0;
    for (int i = 0; i < d; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        degrees = degrees * 10 + uint64_t(text[i] - '0');
    }
    /* Minutes as an integer mantissa and a power of ten, so the result rounds exactly. */
    uint64_t mantissa = 0, scale = 1;
    bool point = false;
    for (const char *p = text + d; *p; ++p) {
        if (*p == '.' && !point) {
            point = true;
            continue;
        }
        if (*p < '0' || *p > '9')
            break;
        if (point && scale >= 1000000000ull)
            continue; /* digits beyond a nanominute change nothing */
        if (mantissa > 99999999999ull) {
            *micro = UINT32_MAX; /* far beyond any coordinate */
            return false;
        }
        mantissa = mantissa * 10 + uint64_t(*p - '0');
        if (point)
            scale *= 10;
    }
    /* micro-degrees = minutes * 1e6 / 60, rounded half up */
    uint64_t micro_min = mantissa * 1000000ull;
    uint64_t frac = (micro_min + 30 * scale) / (60 * scale);
    uint64_t v = degrees * 1000000ull + frac;
    *micro = v > UINT32_MAX ? UINT32_MAX : uint32_t(v);
    return mantissa < 60 * scale;
}

bool coordinate_in_range(const char *text, int d, uint32_t max_degrees, uint32_t *micro) {
    return parse_coordinate(text, d, micro) && *micro <= max_degrees * 1000000u;
}

int change_gpgsv_data(const char *s, char *out, size_t size) {
    if (!s || !out || size == 0)
        return 0;
    out[0] = '\0';
    size_t len = strnlen(s, kGsvWorkChars);
    if (len >= size)
        return 0;
    memcpy(out, s, len);
    out[len] = '\0';
    /* An empty field: a comma followed by another comma, the checksum or the end. */
    for (size_t i = 0; out[i]; ++i) {
        if (out[i] == ',' && (out[i + 1] == ',' || ends_data(out[i + 1]))) {
            if (!char_insert('0', i + 1, out, size))
                return 0;
        }
    }
    return 1;
}

} // namespace gnss

extern "C" {

int check_data_invalid(const char *s) {
    if (!s)
        return 0;
    const char *start = strchr(s, '$');
    if (!start)
        return 0;
    const char *star = strchr(start + 1, '*');
    if (!star)
        return 0;
    uint8_t sum = 0;
    for (const char *p = start + 1; p < star; ++p)
        sum ^= static_cast<uint8_t>(*p);
    int hi = hex_value(star[1]);
    int lo = hi < 0 ? -1 : hex_value(star[2]);
    if (hi < 0 || lo < 0)
        return 0;
    int given = hi * 16 + lo;
    if (given != sum) {
        mlog(IOT_LOG_DEBUG, "%d:%s .. crc:%02x/%02x\n", __LINE__, __func__, sum, given);
        return 0;
    }
    return 1;
}

int get_offset_value_list(const char *s, int n, char *out0, char *out1, char *out2, char *out3) {
    char *outs[4] = {out0, out1, out2, out3};
    for (char *o : outs)
        if (o)
            o[0] = '\0';
    if (!s || n < 0)
        return 0;
    const char *p = s;
    for (int commas = 0; commas < n; ++p) {
        if (*p == '\0')
            return 0;
        if (*p == ',')
            ++commas;
    }
    if (ends_data(*p))
        return 0;
    bool copied = false;
    for (int field = 0; field < 4; ++field) {
        size_t len = 0;
        while (!ends_data(*p) && *p != ',') {
            if (outs[field]) {
                if (len + 1 >= GPS_FIELD_LEN) {
                    for (char *o : outs) /* longer than any NMEA field: not a sentence */
                        if (o)
                            o[0] = '\0';
                    return 0;
                }
                outs[field][len] = *p;
            }
            ++len;
            ++p;
        }
        if (outs[field]) {
            outs[field][len] = '\0';
            copied = copied || len > 0;
        }
        if (*p != ',')
            break;
        ++p;
    }
    return copied ? 1 : 0;
}

uint32_t name_text_2_float(const char *text, int d) {
    uint32_t micro = 0;
    gnss::parse_coordinate(text, d, &micro);
    return micro;
}

int char_insert(char ch, size_t pos, char *text, size_t size) {
    if (!text || size == 0)
        return 0;
    size_t len = strnlen(text, size);
    if (len >= size - 1 || pos > len)
        return 0;
    memmove(text + pos + 1, text + pos, len - pos + 1);
    text[pos] = ch;
    return 1;
}

int rb200_change_gpgsv_data(const char *s, char *out) { return gnss::change_gpgsv_data(s, out, kGsvOutSize); }

void cv_quicksort(uint8_t *values, int count) {
    if (!values)
        return;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j + 1 < count - i; ++j)
            if (values[j] < values[j + 1]) {
                uint8_t t = values[j];
                values[j] = values[j + 1];
                values[j + 1] = t;
            }
}

} // extern "C"
