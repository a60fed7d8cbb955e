/*
 * The supervision loop's on/off policy, stepped one second per pass: stand-still and weak-sky
 * stops, the growing restart delay, restart by the bike or by movement, and gps_invalid
 * through the clock seam.
 */
#include <string>

#include <gtest/gtest.h>

#include "gnss_bench.h"
#include "links/bike_state.h"
#include "motion/motion.h"
#include "platform/host/os/iot_os.h"

namespace {

using namespace gnss_test;

class Policy : public GnssTest {
protected:
    void TearDown() override {
        links::bike_bits_set(BIKE_BIT_ON, false);
        GnssTest::TearDown();
    }
    /* Runs passes until the receiver's state changes; the number of passes it took. */
    static int passes_until_switch(int limit) {
        bool was = gnss::receiver_on();
        for (int n = 1; n <= limit; ++n) {
            gnss::gps_handle_pass();
            if (gnss::receiver_on() != was)
                return n;
        }
        return -1;
    }
    static std::string fix(int sats) {
        return sentence("GPGGA,123519,4807.038,N,01131.000,E,1," + std::to_string(sats) + ",0.9,545.4,M,46.9,M,,");
    }
};

TEST_F(Policy, StandStillStopsAfter300sAndTheRestartDelayGrows) {
    gps_module_ctl(1);
    ASSERT_TRUE(feed(fix(8)));
    /* The first pass takes the position; 300 more at the same place stop the receiver. */
    EXPECT_EQ(passes_until_switch(1000), 301);
    gnss::PositionModel m = gnss::model_snapshot();
    EXPECT_EQ(m.satellites_countV, 0);
    EXPECT_EQ(m.latitudeV, 0u);
    EXPECT_EQ(m.gps_update_count, 0);
    EXPECT_EQ(m.latitudeVB, 48117300u) << "the previous position survives the stop";
    EXPECT_EQ(gnss::loop_counters().restart_delay, 600);
    EXPECT_EQ(ctl("modem loc").substr(0, 23), "OK clients=0 sessions=0");
    /* Off for more than 600 s, then on again. */
    EXPECT_EQ(passes_until_switch(2000), 602);
    EXPECT_EQ(ctl("modem loc").substr(0, 23), "OK clients=1 sessions=1");
    /* Same place again: the stand-still count continues from the kept previous position. */
    ASSERT_TRUE(feed(fix(8)));
    EXPECT_EQ(passes_until_switch(1000), 300);
    EXPECT_EQ(gnss::loop_counters().restart_delay, 900);
    EXPECT_EQ(passes_until_switch(2000), 902);
}

TEST_F(Policy, WeakSkyStopsAfter300s) {
    gps_module_ctl(1);
    ASSERT_TRUE(feed(fix(2)));
    EXPECT_EQ(passes_until_switch(1000), 300);
    EXPECT_EQ(gnss::loop_counters().weak_sky_seconds, 0);
}

TEST_F(Policy, MovingFixKeepsTheReceiverOn) {
    gps_module_ctl(1);
    for (int i = 0; i < 400; ++i) {
        if (i % 50 == 0) { /* a new position now and then, as a slow ride gives */
            ASSERT_TRUE(feed(sentence("GPGGA,123519,4807.0" + std::to_string(10 + i / 50) +
                                      ",N,01131.000,E,1,05,0.9,545.4,M,46.9,M,,")));
        }
        gnss::gps_handle_pass();
        ASSERT_TRUE(gnss::receiver_on()) << "pass " << i;
    }
}

TEST_F(Policy, BikeOnOrMovementSwitchesTheReceiverOnAndResetsTheDelay) {
    struct Case {
        const char *why;
        void (*wake)();
    } cases[] = {
        {"bike on", [] { links::bike_bits_set(BIKE_BIT_ON, true); }},
        {"movement", [] { set_ebike_move_status(1); }},
    };
    for (const Case &c : cases) {
        gnss::loop_reset();
        gps_module_ctl(1);
        ASSERT_TRUE(feed(fix(1)));
        ASSERT_EQ(passes_until_switch(1000), 300) << c.why;
        ASSERT_EQ(gnss::loop_counters().restart_delay, 600) << c.why;
        for (int i = 0; i < 10; ++i)
            gnss::gps_handle_pass();
        EXPECT_FALSE(gnss::receiver_on()) << c.why;
        c.wake();
        gnss::gps_handle_pass();
        EXPECT_TRUE(gnss::receiver_on()) << c.why;
        EXPECT_EQ(gnss::loop_counters().restart_delay, 300) << c.why;
        EXPECT_EQ(gnss::loop_counters().off_seconds, 0) << c.why;
        EXPECT_EQ(get_ebike_move_status(), 0) << c.why << ": the movement flag is taken";
        links::bike_bits_set(BIKE_BIT_ON, false);
        gps_module_ctl(0);
    }
}

TEST_F(Policy, WhileTheBikeIsOnAStopIsUndoneAtTheNextPass) {
    links::bike_bits_set(BIKE_BIT_ON, true);
    gps_module_ctl(1);
    ASSERT_TRUE(feed(fix(1)));
    EXPECT_EQ(passes_until_switch(1000), 300);
    EXPECT_FALSE(gnss::receiver_on());
    EXPECT_EQ(passes_until_switch(5), 1);
}

TEST_F(Policy, LostLocationServiceHealsThroughTheStandStillStop) {
    gps_module_ctl(1);
    ASSERT_TRUE(feed(fix(8)));
    gnss::gps_handle_pass();
    ASSERT_EQ(gnss::model_snapshot().satellites_countV, 8);
    /* The service goes away and comes back: the old session hears nothing any more and its
     * slots keep the last fix, which the stand-still count ends. */
    ASSERT_EQ(ctl("modem down loc"), "OK");
    ASSERT_EQ(ctl("modem up loc"), "OK");
    EXPECT_EQ(passes_until_switch(1000), 300) << "the receiver goes off";
    EXPECT_EQ(passes_until_switch(2000), 602) << "and on again with a fresh session";
    EXPECT_EQ(ctl("modem loc").substr(0, 23), "OK clients=1 sessions=1");
    ASSERT_TRUE(feed(sentence("GPGGA,123519,4807.100,N,01131.000,E,1,07,0.9,545.4,M,46.9,M,,")));
    gnss::gps_handle_pass();
    EXPECT_EQ(gnss::model_snapshot().satellites_countV, 7);
}

int64_t g_now_ms = 0;
int64_t fake_ms() { return g_now_ms; }

TEST_F(Policy, InvalidStopsTheReceiverAtMostEvery600s) {
    static const IotClockSeam seam{fake_ms, fake_ms, nullptr};
    g_now_ms = 2000000000000;
    iot_clock_set_seam(&seam);
    gps_module_ctl(1);
    ASSERT_TRUE(feed(fix(8)));
    gnss::gps_handle_pass();
    int64_t first = gps_invalid();
    EXPECT_EQ(gnss::model_snapshot().gps_update_count, 306);
    EXPECT_EQ(passes_until_switch(1), 1) << "the next pass stops the receiver";
    g_now_ms += 599000;
    EXPECT_EQ(gps_invalid(), 599) << "too soon: only the elapsed seconds";
    g_now_ms += 1000;
    EXPECT_EQ(gps_invalid(), first + 600);
}

} // namespace
