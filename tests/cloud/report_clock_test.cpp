// The report clock (check_loop) and the report thread's start: counting, the interval read on
// every pass, the shipping-state gate and the raise of short intervals to 10 s.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "cloud/fleet_spread.h"
#include "cloud/telemetry_report.h"
#include "cloud_env.h"
#include "core/config.h"
#include "core/thread.h"
#include "platform/host/os/iot_os.h"

namespace {

TEST(ReportClock, CountsToTheIntervalThenStartsAgain) {
    cloud_test::ConfiguredBox box;
    set_mqtt_report_interval(3);
    ASSERT_EQ(get_mqtt_report_interval(), 3);
    reset_mqtt_report_cnt();
    // The session is down: the interval passes without a report, the count starts again.
    for (int pass = 1; pass <= 7; ++pass) {
        EXPECT_EQ(check_loop(), 0);
        EXPECT_EQ(cloud::report_pass_count(), pass % 3) << "pass " << pass;
    }
    // A change takes effect on the next pass.
    set_mqtt_report_interval(2);
    reset_mqtt_report_cnt();
    check_loop();
    EXPECT_EQ(cloud::report_pass_count(), 1);
    check_loop();
    EXPECT_EQ(cloud::report_pass_count(), 0);
}

TEST(ReportClock, ShippingStateDoesNotCountUnlessTestMode) {
    cloud_test::ConfiguredBox box;
    set_workingMode(10);
    reset_mqtt_report_cnt();
    set_TestMode(0);
    for (int i = 0; i < 5; ++i)
        check_loop();
    EXPECT_EQ(cloud::report_pass_count(), 0);
    set_TestMode(1);
    for (int i = 0; i < 5; ++i)
        check_loop();
    EXPECT_EQ(cloud::report_pass_count(), 5);
    set_TestMode(0);
}

int draw_seven(int) { return 7; }

/* ReportRandomPhase: the clock starts at the drawn count, the first report comes after the rest
 * of the interval, every later one a whole interval after the one before. Off by default. */
TEST(ReportClock, RandomPhaseShiftsTheFirstReportAndKeepsTheInterval) {
    cloud::set_spread_draw(draw_seven);
    {
        cloud_test::ConfiguredBox box;
        set_mqtt_report_interval(10);
        EXPECT_EQ(cloud::report_clock_start(), 0) << "off unless the setting is on";
        EXPECT_EQ(cloud::report_pass_count(), 0);
    }
    cloud_test::ConfiguredBox box("ReportRandomPhase=1\n");
    set_mqtt_report_interval(10);
    ASSERT_EQ(cloud::report_clock_start(), 7);
    std::vector<int> due;  // the passes at which a report fell due (the count went back to 0)
    for (int pass = 1; pass <= 23; ++pass) {
        check_loop();
        if (cloud::report_pass_count() == 0)
            due.push_back(pass);
    }
    EXPECT_EQ(due, (std::vector<int>{3, 13, 23}));
    cloud::set_spread_draw(nullptr);
}

TEST(FleetSpread, DrawsCoverTheRangeAndStayInside) {
    cloud::set_spread_draw(nullptr);
    std::vector<int> seen(cloud::kRedialPeriodPasses, 0);
    for (int i = 0; i < 2000; ++i) {
        int v = cloud::spread_draw(cloud::kRedialPeriodPasses);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, cloud::kRedialPeriodPasses);
        ++seen[v];
    }
    for (int v = 0; v < cloud::kRedialPeriodPasses; ++v)
        EXPECT_GT(seen[v], 0) << "never drew " << v;
    EXPECT_EQ(cloud::spread_draw(1), 0);
    EXPECT_EQ(cloud::spread_draw(0), 0);
}

// The report thread's sleeps go through the clock seam: the start delay returns at once, the
// first one-second nap parks the thread for good, so the test sees the start-up step only.
// (never destroyed: the parked thread outlives the test)
std::mutex *g_mu = new std::mutex;
std::condition_variable *g_cv = new std::condition_variable;
std::atomic<int> g_sleeps{0};
void parking_sleep(uint32_t) {
    if (g_sleeps.fetch_add(1) > 0) {
        std::unique_lock<std::mutex> lock(*g_mu);
        g_cv->wait(lock, [] { return false; });
    }
}

TEST(ReportThread, RaisesAShortIntervalToTenOnce) {
    cloud_test::ConfiguredBox box;
    set_mqtt_report_interval(5);
    IotClockSeam seam{nullptr, nullptr, parking_sleep};
    iot_clock_set_seam(&seam);
    Thread_start(rp200s_handle_loop, nullptr);
    for (int i = 0; i < 500 && box.setting("ReportingInterval") != "10"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(box.setting("ReportingInterval"), "10");
    EXPECT_NE(box.root().read("/iot/conf/iot.ini").find("ReportingInterval=10"), std::string::npos);
    for (int i = 0; i < 500 && g_sleeps.load() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    iot_clock_set_seam(nullptr);
}

} // namespace
