/* Async-signal-safe text building for the signal and crash handlers. */
#include "core/signals_format.h"

#include <cerrno>
#include <unistd.h>

namespace iot_signal {

void SafeText::add_char(char c) {
    // One byte stays reserved for the terminator, so at most 255 characters are kept.
    if (len + 1 < sizeof buf) {
        buf[len++] = c;
        buf[len] = '\0';
    }
}

void SafeText::add(const char *s) {
    while (s && *s)
        add_char(*s++);
}

void SafeText::add_int(int64_t v, int width, char pad) {
    char digits[24];
    int n = 0;
    bool neg = v < 0;
    // Negating as unsigned keeps INT64_MIN from overflowing. The minus sign is not counted in
    // width: -5 with width 2 gives "-05".
    uint64_t u = neg ? (uint64_t)0 - (uint64_t)v : (uint64_t)v;
    do {
        digits[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u && n < (int)sizeof digits);
    if (neg)
        add_char('-');
    for (int i = n; i < width; ++i)
        add_char(pad);
    while (n)
        add_char(digits[--n]);
}

void add_ctime(SafeText &t, int64_t epoch, int64_t gmtoff) {
    static const char *const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int64_t s = epoch + gmtoff;
    // Rounds down for times before 1970 too: s = -1 gives day -1 and rem 86399, which is 23:59:59.
    int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    int64_t rem = s - days * 86400;
    /* Civil date from days since 1970-01-01 (proleptic Gregorian). */
    int64_t z = days + 719468;
    // Years are counted from 1 March, putting the leap day last, in eras of 400 years or 146097
    // days. Epoch 0 gives z = 719468, era 4, doe 135080, yoe 369 and doy 306.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month 0 is March. doy 306 gives mp 10, d 1 and m 1; January and February belong to the next
    // civil year, so 1969 becomes 1970.
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
    // Day 0 was a Thursday, hence the order of kDays. The remainder is negative before 1970 and
    // needs the shift to index it.
    int64_t wd = days % 7;
    if (wd < 0)
        wd += 7;
    t.add(kDays[wd]);
    t.add_char(' ');
    t.add(kMonths[m - 1]);
    t.add_char(' ');
    t.add_int(d, 2, ' ');
    t.add_char(' ');
    t.add_int(rem / 3600, 2);
    t.add_char(':');
    t.add_int(rem / 60 % 60, 2);
    t.add_char(':');
    t.add_int(rem % 60, 2);
    t.add_char(' ');
    t.add_int(y);
    t.add_char('\n');
}

void write_all(int fd, const char *data, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        // Gives up silently, as callers get no result.
        if (n <= 0)
            return;
        data += n;
        len -= (size_t)n;
    }
}

} // namespace iot_signal
