/* The build day, from the compiler's __DATE__ ("Mmm dd yyyy"). */
#include "core/version.h"

#include <cstring>

namespace {

/* Days from 1970-01-01 to the civil date y-m-d (proleptic Gregorian). */
constexpr int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // January and February count towards the previous year, which puts the leap day at the end of
    // the counted year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Day of the year counted from 1 March: 1 March gives 0, 1 January gives (153 * 10 + 2) / 5 =
    // 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

int64_t parse_build_date(const char *date) {
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    unsigned month = 0;
    for (unsigned m = 0; m < 12; ++m)
        if (strncmp(kMonths + 3 * m, date, 3) == 0)
            month = m + 1;
    // __DATE__ pads days below 10 with a blank, so "Jan  5 2024" gives 0 * 10 + 5.
    const unsigned day = unsigned((date[4] == ' ' ? 0 : date[4] - '0') * 10 + (date[5] - '0'));
    const int year = (date[7] - '0') * 1000 + (date[8] - '0') * 100 + (date[9] - '0') * 10 + (date[10] - '0');
    return days_from_civil(year, month, day) * 86400;
}

} // namespace

extern "C" int64_t iot_build_day(void) {
    // Parsed once, on the first call; the value is in seconds at 00:00 of that day, not in days.
    static const int64_t day = parse_build_date(__DATE__);
    return day;
}
