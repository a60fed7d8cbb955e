/*
 * The simulated receiver (peer "gnss") through the box's session: a scripted route gives a
 * moving fix with its speed, course and satellites; a replayed capture ends at the capture's
 * last position; "send" passes raw text.
 */
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "gnss_bench.h"

namespace {

using namespace gnss_test;

struct Fix {
    int ok;
    double lat, lon;
    float speed;
    int32_t course;
    uint32_t sats;
};

Fix read_fix() {
    uint8_t rec[IOT_GPS_RECORD_LEN] = {};
    Fix f;
    f.ok = iot_get_gps_info(rec);
    std::memcpy(&f.course, rec, 4);
    std::memcpy(&f.speed, rec + 12, 4);
    std::memcpy(&f.lon, rec + 20, 8);
    std::memcpy(&f.lat, rec + 28, 8);
    std::memcpy(&f.sats, rec + 76, 4);
    return f;
}

/* Parses the slots every 20 ms until cond holds (up to timeout_ms of real time). */
bool parse_until(const std::function<bool(const Fix &)> &cond, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        parse_slots();
        if (cond(read_fix()))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class Peer : public GnssTest {
protected:
    void TearDown() override {
        ctl("gnss off");
        GnssTest::TearDown();
    }
};

TEST_F(Peer, RouteMovesTheFixAlongItsHeading) {
    gps_module_ctl(1);
    ASSERT_EQ(ctl("gnss route -22.5 -43.25 36 90 7"), "OK");
    ASSERT_TRUE(parse_until([](const Fix &f) { return f.ok == 1; }, 3000)) << ctl("gnss status");
    Fix first = read_fix();
    EXPECT_NEAR(first.lat, -22.5, 1e-4);
    EXPECT_NEAR(first.lon, -43.25, 1e-3);
    EXPECT_EQ(first.sats, 7u);
    EXPECT_EQ(first.speed, 36.0f);
    EXPECT_EQ(first.course, 90);
    /* 10 m a second due east. */
    ASSERT_TRUE(parse_until([&](const Fix &f) { return f.lon > first.lon + 5e-5; }, 4000));
    EXPECT_NEAR(read_fix().lat, first.lat, 2e-6);
    EXPECT_GT(gnss::model_snapshot().gps_snr_num, 0);

    ASSERT_EQ(ctl("gnss sats 0"), "OK");
    EXPECT_TRUE(parse_until([](const Fix &f) { return f.ok == 0 && f.sats == 0; }, 3000));
    EXPECT_EQ(ctl("gnss route 91 0 1 0").substr(0, 3), "ERR");
}

TEST_F(Peer, ReplayEndsAtTheCapturesLastFix) {
    gps_module_ctl(1);
    std::string file = std::string(IOT_SOURCE_DIR) + "/tests/data/nmea/haicom-305N.log";
    ASSERT_EQ(ctl("gnss replay " + file + " speed 50 once").substr(0, 9), "OK epochs");
    /* The capture's last GGA: 2712.6404 S, 15303.1200 E. */
    bool done = parse_until([](const Fix &) { return ctl("gnss status").find("mode=off") != std::string::npos; },
                            10000);
    ASSERT_TRUE(done) << ctl("gnss status");
    parse_slots();
    Fix f = read_fix();
    EXPECT_EQ(f.ok, 1);
    EXPECT_NEAR(f.lat, -27.210673, 1e-6);
    EXPECT_NEAR(f.lon, 153.052000, 1e-6);
    EXPECT_EQ(ctl("gnss replay /nonexistent.log").substr(0, 3), "ERR");
}

TEST_F(Peer, SendPassesRawText) {
    gps_module_ctl(1);
    std::string good = sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
    good.resize(good.size() - 2); /* the peer adds CR LF */
    ASSERT_EQ(ctl("gnss send " + good), "OK");
    EXPECT_TRUE(parse_until([](const Fix &f) { return f.ok == 1 && std::fabs(f.lat - 48.1173) < 1e-6; }, 3000));
}

} // namespace
