/*
 * Navigation session over the simulated location service: the start request as sent, double
 * start and stop, the receiver switch, slots only while a session is open, a service that is
 * down, and the GPS record's layout.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "gnss_bench.h"

namespace {

using namespace gnss_test;

// Start and stop are strict pairs: a repeated call returns -1 and leaves the state as it was, and
// slots can be read only between the two.
TEST_F(GnssTest, SessionStartsWithTheRequestedFieldsAndStopsOnce) {
    char slots[GPS_NMEA_SLOTS * GPS_NMEA_SLOT_LEN];
    EXPECT_EQ(rb200_loc_get_nmea_info(slots), -1) << "no session";
    ASSERT_EQ(rb200_loc_start_navigation(), 0);
    EXPECT_EQ(rb200_loc_start_navigation(), -1) << "already started";
    // The service reports back the fields of the start request it received, so a change to the
    // request shows up here.
    EXPECT_EQ(ctl("modem loc"), "OK clients=1 sessions=1 start=session:1,recurrence:1,intermediate:1,min_interval:0,"
                                "altitude_assumed:1");
    EXPECT_EQ(rb200_loc_get_nmea_info(nullptr), -1);
    ASSERT_EQ(rb200_loc_get_nmea_info(slots), 0);
    EXPECT_EQ(rb200_loc_stop_navigation(), 0);
    EXPECT_EQ(rb200_loc_stop_navigation(), -1) << "not started";
    EXPECT_EQ(rb200_loc_get_nmea_info(slots), -1);
    // The compared 21 characters end before the session count; only the client count matters here.
    EXPECT_EQ(ctl("modem loc").substr(0, 21), "OK clients=0 sessions") << "the client is gone with the session";
}

TEST_F(GnssTest, ReceiverSwitchOpensAndClosesTheSessionOnce) {
    gps_module_ctl(1);
    gps_module_ctl(1);
    EXPECT_TRUE(gnss::receiver_on());
    EXPECT_EQ(ctl("modem loc").substr(0, 23), "OK clients=1 sessions=1");
    gps_module_ctl(0);
    // The receiver is already off, so this shows that a value other than 0 and 1 does not switch
    // it on.
    gps_module_ctl(7);
    EXPECT_FALSE(gnss::receiver_on());
    EXPECT_EQ(ctl("modem loc").substr(0, 23), "OK clients=0 sessions=0");
}

// The on flag records what was asked for, not what succeeded: receiver_on() can be true with no
// session behind it, and reading the slots then fails.
TEST_F(GnssTest, ServiceDownLeavesTheReceiverFlaggedOnWithoutSession) {
    ASSERT_EQ(ctl("modem down loc"), "OK");
    gps_module_ctl(1);
    EXPECT_TRUE(gnss::receiver_on());
    char slots[GPS_NMEA_SLOTS * GPS_NMEA_SLOT_LEN];
    EXPECT_EQ(rb200_loc_get_nmea_info(slots), -1);
    ASSERT_EQ(ctl("modem up loc"), "OK");
    gps_module_ctl(0); /* only logs "gps not start" */
    // Switching off clears the flag even though there was no session to stop, and the next
    // switch-on then opens one.
    EXPECT_FALSE(gnss::receiver_on());
    gps_module_ctl(1);
    EXPECT_EQ(rb200_loc_get_nmea_info(slots), 0) << "a later start works";
}

TEST_F(GnssTest, RecordLayoutWithSouthernAndWesternFix) {
    gps_module_ctl(1);
    ASSERT_TRUE(feed(sentence("GPGGA,123519,4807.038,S,01131.000,W,1,08,0.9,545.4,M,46.9,M,,")));
    ASSERT_TRUE(feed(sentence("GPRMC,123519,A,4807.038,S,01131.000,W,022.4,084.4,230394,003.1,W")));
    ASSERT_TRUE(feed(sentence("GPVTG,084.4,T,,M,022.4,N,041.5,K")));
    parse_slots();
    uint8_t rec[IOT_GPS_RECORD_LEN];
    // A non-zero fill tells bytes the call sets to 0 from bytes it leaves alone.
    std::memset(rec, 0xAB, sizeof rec);
    ASSERT_EQ(iot_get_gps_info(rec), 1);
    // The readers copy with memcpy because the fields are not all aligned, such as the double at
    // offset 20. They capture rec by reference, so they see the result of later calls too.
    auto i32 = [&](size_t off) { int32_t v; std::memcpy(&v, rec + off, 4); return v; };
    auto f32 = [&](size_t off) { float v; std::memcpy(&v, rec + off, 4); return v; };
    auto f64 = [&](size_t off) { double v; std::memcpy(&v, rec + off, 8); return v; };
    // Course, speed and altitude arrive as whole numbers, even in the float fields: 084.4 becomes
    // 84, 041.5 km/h becomes 41.0 and 545.4 becomes 545.0.
    EXPECT_EQ(i32(0), 84);
    EXPECT_EQ(i32(8), 0);
    EXPECT_EQ(f32(12), 41.0f);
    EXPECT_EQ(f32(16), 545.0f);
    // West and south turn negative only in the record: 01131.000 W is -(11 + 31 / 60). The model
    // keeps the unsigned 48117300 for the latitude, as checked below.
    EXPECT_DOUBLE_EQ(f64(20), -11.516667);
    EXPECT_DOUBLE_EQ(f64(28), -48.1173);
    for (size_t off = 36; off < 68; ++off)
        ASSERT_EQ(rec[off], 0xAB) << "bytes 36..67 are the caller's";
    EXPECT_EQ(i32(68), 0);
    EXPECT_EQ(i32(72), 0);
    EXPECT_EQ(i32(76), 8);
    EXPECT_EQ(gnss::model_snapshot().latitudeV, 48117300u);

    /* No fix: 0 satellites, result 0, and course and speed stop following. */
    ASSERT_TRUE(feed(sentence("GPGGA,123520,4807.038,S,01131.000,W,0,00,,,M,,M,,")));
    // This sentence offers a course of 200.0, so the 84 still found at offset 0 shows that the old
    // course is held while there is no fix.
    ASSERT_TRUE(feed(sentence("GPRMC,123520,V,4807.038,S,01131.000,W,000.0,200.0,230394,003.1,W")));
    parse_slots();
    EXPECT_EQ(iot_get_gps_info(rec), 0);
    EXPECT_EQ(i32(76), 0);
    EXPECT_EQ(i32(0), 84);
    /* Receiver off: the record reports no satellites whatever the model holds. */
    ASSERT_TRUE(feed(sentence("GPGGA,123521,4807.038,S,01131.000,W,1,08,0.9,545.4,M,46.9,M,,")));
    parse_slots();
    ASSERT_EQ(iot_get_gps_info(rec), 1);
    // The record showed a fix just before and nothing is parsed in between, so the switch alone
    // brings the satellite count to 0.
    gps_module_ctl(0);
    EXPECT_EQ(iot_get_gps_info(rec), 0);
    EXPECT_EQ(i32(76), 0);
    EXPECT_EQ(iot_get_gps_info(nullptr), 0);
}

// Both sentences carry valid checksums and are well formed, so the "GN" and "GL" prefixes are what
// keeps them out of the model.
TEST_F(GnssTest, OtherTalkersAreIgnored) {
    gps_module_ctl(1);
    ASSERT_TRUE(feed(sentence("GNGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")));
    ASSERT_TRUE(feed(sentence("GLGSV,1,1,1,70,45,100,50")));
    parse_slots();
    EXPECT_EQ(gnss::model_snapshot().satellites_countV, 0);
    EXPECT_EQ(iot_get_gps_snr_num(0), 0);
}

} // namespace
