/* NMEA text routines: checksum, field extraction, coordinate conversion, GSV normaliser. */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "gnss/gnss.h"
#include "gnss/gnss_internal.h"
#include "gnss_bench.h"

namespace {

using gnss_test::sentence;

// The digits after "*" must equal the XOR of the characters between "$" and "*", read as two hex
// digits of either case. "$*00" passes because the XOR over an empty body is 0.
TEST(NmeaText, Checksum) {
    struct Case {
        std::string text;
        int ok;
    } cases[] = {
        {"$GPGGA,125106,3854.5087,N,07726.4523,W,8,10,2.0,268.8,M,-33.9,M,,*7F", 1},
        {"$GPGGA,125106,3854.5087,N,07726.4523,W,8,10,2.0,268.8,M,-33.9,M,,*7f", 1}, /* lower-case digits */
        {"$GPGGA,125106,3854.5087,N,07726.4523,W,8,10,2.0,268.8,M,-33.9,M,,*7E", 0},
        {"$GPGGA,125106,3854.5087,N,07726.4523,W,8,11,2.0,268.8,M,-33.9,M,,*7F", 0}, /* a changed digit */
        {"garbage $GPVTG,0.0,T,10.5,M,0.0,N,0.0,K*7A\r\n", 1},                      /* leading noise */
        {"GPVTG,0.0,T,10.5,M,0.0,N,0.0,K*7A", 0},                                    /* no "$" */
        {"$GPVTG,0.0,T,10.5,M,0.0,N,0.0,K", 0},                                      /* no "*" */
        {"$GPVTG,0.0,T,10.5,M,0.0,N,0.0,K*7", 0},                                    /* one digit */
        {"$GPVTG,0.0,T,10.5,M,0.0,N,0.0,K*", 0},
        {"$*00", 1},
        {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(check_data_invalid(c.text.c_str()), c.ok) << c.text;
    // A null text gets the same answer as a bad checksum, 0.
    EXPECT_EQ(check_data_invalid(nullptr), 0);
}

TEST(NmeaText, FieldExtraction) {
    const char *gga = "$GPGGA,095305.802,2712.6547,S,15303.1350,E,1,04,21.1,3.0,M,42.2,M,,*75\r\n";
    char a[GPS_FIELD_LEN], b[GPS_FIELD_LEN], c[GPS_FIELD_LEN], d[GPS_FIELD_LEN];
    // Fields are counted from 0 with the sentence name as field 0, so n = 2 skips "$GPGGA" and the
    // time and starts at the latitude.
    ASSERT_EQ(get_offset_value_list(gga, 2, a, b, c, d), 1);
    EXPECT_STREQ(a, "2712.6547");
    EXPECT_STREQ(b, "S");
    EXPECT_STREQ(c, "15303.1350");
    EXPECT_STREQ(d, "E");
    /* Skipped outputs; the fourth field after n is the last copied. */
    ASSERT_EQ(get_offset_value_list(gga, 6, a, nullptr, nullptr, d), 1);
    EXPECT_STREQ(a, "1");
    EXPECT_STREQ(d, "3.0");
    /* Copying stops at "*": the empty fields before it stay empty. */
    ASSERT_EQ(get_offset_value_list(gga, 12, a, b, c, d), 1);
    EXPECT_STREQ(a, "M");
    EXPECT_STREQ(b, "");
    EXPECT_STREQ(c, "");
    EXPECT_STREQ(d, "");
    /* An empty first field (followed by the checksum), a missing field, an empty text. */
    EXPECT_EQ(get_offset_value_list(gga, 14, a, b, c, d), 0);
    EXPECT_EQ(get_offset_value_list(gga, 40, a, b, c, d), 0);
    EXPECT_EQ(get_offset_value_list("", 0, a, b, c, d), 0);
    /* A comma-only run copies nothing. */
    EXPECT_EQ(get_offset_value_list("$GPGSA,A,1,,,,,*30", 3, a, b, c, d), 0);
    /* A field that does not fit an output is refused, never cut. */
    std::string huge = "$GPGGA,1," + std::string(GPS_FIELD_LEN, '7') + ",N*00";
    // Filling a with 'x' first proves that the empty string seen afterwards was written by the
    // refused call.
    std::memset(a, 'x', sizeof a);
    // The run of sevens has GPS_FIELD_LEN characters, one too many once the terminator is added.
    // The "1" before it would fit b, yet b must come back empty too.
    EXPECT_EQ(get_offset_value_list(huge.c_str(), 1, b, a, nullptr, nullptr), 0);
    EXPECT_STREQ(a, "") << "a refused extraction leaves every output empty";
    EXPECT_STREQ(b, "");
    EXPECT_EQ(get_offset_value_list(huge.c_str(), 2, nullptr, b, nullptr, nullptr), 1) << "skipped, not copied";
}

// The second argument is the number of leading degree digits; the rest is minutes, divided by 60.
// "4807.038" with 2 gives 48 + 7.038 / 60 = 48.1173 degrees, or 48117300 millionths, rounded to
// nearest. Malformed or empty text gives 0, which a caller can't tell from a true zero coordinate.
TEST(NmeaText, CoordinateConversion) {
    struct Case {
        const char *text;
        int digits;
        uint32_t micro;
    } cases[] = {
        {"4807.038", 2, 48117300},     {"01131.000", 3, 11516667},   {"3757.92653", 2, 37965442},
        {"12231.94543", 3, 122532424}, {"0000.0000", 2, 0},          {"4807", 2, 48116667},
        {"8959.99999999", 2, 90000000}, {"17959.9999995", 3, 180000000}, {"48", 2, 48000000},
        {"4x07.038", 2, 0},            {"", 2, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(name_text_2_float(c.text, c.digits), c.micro) << c.text;
}

/* A GGA position off the globe is a damaged sentence: refused whole, the last fix is kept. */
TEST(NmeaText, GgaPositionOutOfRangeRefusesTheSentence) {
    gnss::model_reset();
    check_gps_gga(sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,").c_str());
    ASSERT_EQ(gnss::model_snapshot().latitudeV, 48117300u);
    // Minutes have their own limit: 4899.999 would come to about 49.67 degrees, inside the globe,
    // but 99.999 minutes is refused, and so is exactly 60. The poles and the 180 degree meridian
    // themselves are accepted.
    struct Case {
        const char *lat, *lon;
        bool taken;
        uint32_t lat_micro, lon_micro;
    } cases[] = {
        {"9100.000", "01131.000", false, 0, 0},    {"4807.038", "18100.000", false, 0, 0},
        {"4899.999", "01131.000", false, 0, 0},    {"4807.038", "01160.000", false, 0, 0},
        {"9000.001", "01131.000", false, 0, 0},    {"4807.038", "18000.001", false, 0, 0},
        {"9000.000", "18000.000", true, 90000000, 180000000},
        {"0059.999", "00059.999", true, 999983, 999983},
    };
    for (const Case &c : cases) {
        // Refused rows are compared with the state just before them. They must stay ahead of the
        // accepted rows: after one of those the model already holds 9 satellites and the same
        // altitude, and a partly taken sentence would go unnoticed.
        gnss::PositionModel before = gnss::model_snapshot();
        std::string body = std::string("GPGGA,123520,") + c.lat + ",S," + c.lon + ",W,1,09,0.9,12.0,M,46.9,M,,";
        check_gps_gga(sentence(body).c_str());
        gnss::PositionModel m = gnss::model_snapshot();
        if (c.taken) {
            // The expected values are positive although the body says S and W: these fields hold
            // magnitudes only.
            EXPECT_EQ(m.latitudeV, c.lat_micro) << body;
            EXPECT_EQ(m.longitudeV, c.lon_micro) << body;
            EXPECT_EQ(m.satellites_countV, 9) << body;
        } else {
            EXPECT_EQ(m.latitudeV, before.latitudeV) << body;
            EXPECT_EQ(m.longitudeV, before.longitudeV) << body;
            EXPECT_EQ(m.satellites_countV, before.satellites_countV) << body << ": nothing of it is taken";
            EXPECT_EQ(m.altitudeV, before.altitudeV) << body;
        }
    }
    // Plain TEST cases have no fixture to clear the shared model, so the fix is removed here.
    gnss::model_reset();
}

TEST(NmeaText, GsvNormaliserFillsEmptyFieldsWithinBounds) {
    char out[256];
    /* The exported form takes the sentence and a 256-byte output. */
    ASSERT_EQ(rb200_change_gpgsv_data("$GPGSV,3,1,12,2,15,123,,5,45,347,45,6,58,198,,7,45,212,*77", out), 1);
    // The field before "*" is filled as well, and the old checksum digits are carried over
    // unchanged.
    EXPECT_STREQ(out, "$GPGSV,3,1,12,2,15,123,0,5,45,347,45,6,58,198,0,7,45,212,0*77");
    /* At most 127 characters are read; a short output buffer is refused. */
    std::string long_text = "$GPGSV" + std::string(200, ',');
    ASSERT_EQ(gnss::change_gpgsv_data(long_text.c_str(), out, sizeof out), 1);
    std::string want = "$GPGSV";
    // Of the 127 characters read, 6 are "$GPGSV" and 121 are commas. Each comma gains a "0",
    // giving 248 characters, which fit the 256-byte output.
    for (int i = 0; i < 121; ++i)
        want += ",0";
    EXPECT_EQ(std::string(out), want);
    char tiny[8];
    EXPECT_EQ(gnss::change_gpgsv_data("$GPGSV,,,,", tiny, sizeof tiny), 0);
    char text[6] = "abcd";
    // Four characters plus "X" and the terminator fill the six bytes exactly, so the next
    // insertion has to fail.
    EXPECT_EQ(char_insert('X', 2, text, sizeof text), 1);
    EXPECT_STREQ(text, "abXcd");
    EXPECT_EQ(char_insert('Y', 0, text, sizeof text), 0) << "no room left";
}

TEST(NmeaText, DescendingSort) {
    // 255 and 0 check that the bytes are compared as unsigned, and the two 45s that duplicates
    // survive.
    uint8_t v[] = {21, 45, 0, 255, 30, 45};
    cv_quicksort(v, 6);
    const uint8_t want[] = {255, 45, 45, 30, 21, 0};
    EXPECT_EQ(std::memcmp(v, want, sizeof v), 0);
}

// Ties the helper to the checker, whose own result is pinned by the literal sentences in the
// Checksum test.
TEST(NmeaText, SentenceHelperMakesValidChecksums) {
    EXPECT_EQ(check_data_invalid(sentence("GPVTG,0.0,T,10.5,M,0.0,N,0.0,K").c_str()), 1);
}

} // namespace
