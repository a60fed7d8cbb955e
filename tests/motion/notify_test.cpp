// Alarm notifications to the launcher: events through the init_cb callback and the moving-lock
// notifications, with their rate limits stepped on the clock seam.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "core/companion.h"
#include "core/launcher_iface.h"
#include "motion/motion.h"
#include "platform/host/os/iot_os.h"
#include "power/power.h"

namespace {

// Drives the motion and fall notifications into recording sinks: events from the registered
// callback are appended to one string, launcher calls are added up in two counters, and the rate
// limits see a clock that moves only when a test advances it. Each check compares the whole event
// history so far, so an extra, lost or misordered event fails it. The clock runs on from test to
// test, while SetUp empties the sinks.
std::string g_events;
std::atomic<int64_t> g_now_ms{1000000};
int64_t fake_monotonic() { return g_now_ms.load(); }
int g_lock_calls = 0, g_unlock_calls = 0;

void on_event(const char *source, const char *event) { g_events += std::string(source) + ":" + event + ";"; }

} // namespace

// The launcher's notifications, exported from this test binary as the launcher exports them.
extern "C" __attribute__((visibility("default"))) void iot_launcher_moving_lock(int v) { g_lock_calls += v; }
// The argument is added rather than one, so a total of 1 also checks the value that was passed.
extern "C" __attribute__((visibility("default"))) void iot_launcher_moving_unlock(int v) { g_unlock_calls += v; }

namespace {

class Notify : public ::testing::Test {
protected:
    void SetUp() override {
        static const iot_cb_pair pair{nullptr, on_event};
        init_cb(&pair);
        iot_clock_set_seam(&seam_);
        advance(1000);  // well past any earlier test's stamps
        g_events.clear();
        g_lock_calls = g_unlock_calls = 0;
        memset(mBakBatInfo, 0, sizeof mBakBatInfo);
    }
    void TearDown() override {
        // Leave no alarm active for the next test.
        advance(1000);
        // These calls need the fake clock still installed: the 1000 s just added are past the
        // minute a stop has to wait. Events they send land in g_events, which the next SetUp
        // clears.
        post_move_alarm_stop_msg();
        post_fall_alarm_normal_msg();
        iot_clock_set_seam(nullptr);
        static const iot_cb_pair none{nullptr, nullptr};
        init_cb(&none);
    }
    static void advance(int seconds) { g_now_ms += int64_t(seconds) * 1000; }
    IotClockSeam seam_{nullptr, fake_monotonic, nullptr};
};

TEST_F(Notify, MotionAtMostEverySixSecondsAndStopAfterAMinute) {
    post_move_alarm_msg();
    advance(3);
    post_move_alarm_msg();
    EXPECT_EQ(g_events, "gsensor:motion;");
    EXPECT_EQ(g_lock_calls, 1) << "main battery: the launcher hears of it";
    advance(30);
    post_move_alarm_stop_msg();
    EXPECT_EQ(g_events, "gsensor:motion;") << "30 s after: too early";
    // The stop now comes 63 s after the reported motion and 60 s after the suppressed one.
    advance(30);
    post_move_alarm_stop_msg();
    EXPECT_EQ(g_events, "gsensor:motion;gsensor:stop;");
    EXPECT_EQ(g_unlock_calls, 1);
    post_move_alarm_stop_msg();
    EXPECT_EQ(g_events, "gsensor:motion;gsensor:stop;") << "stop only once";
    advance(6);
    post_move_alarm_msg();
    EXPECT_EQ(g_events, "gsensor:motion;gsensor:stop;gsensor:motion;");
}

TEST_F(Notify, OnBackupBatteryTheLauncherIsNotCalled) {
    // A nonzero byte 0 makes the record valid and a 1 in byte 3 means backup power.
    mBakBatInfo[0] = 1;
    mBakBatInfo[3] = 1;
    ASSERT_EQ(iot_check_main_battery_mode(), 0);
    post_move_alarm_msg();
    advance(61);
    post_move_alarm_stop_msg();
    EXPECT_EQ(g_events, "gsensor:motion;gsensor:stop;");
    EXPECT_EQ(g_lock_calls + g_unlock_calls, 0);
}

TEST_F(Notify, FallAtMostEveryThreeMinutesAndNormalOnlyAfterAFall) {
    post_fall_alarm_normal_msg();
    EXPECT_EQ(g_events, "") << "no fall reported yet";
    post_fall_alarm_msg();
    advance(179);
    post_fall_alarm_msg();
    EXPECT_EQ(g_events, "gsensor:fall;");
    // Exactly 180 s after the first report a fall goes out again, so the limit is inclusive and
    // the suppressed call at 179 s did not restart it.
    advance(1);
    post_fall_alarm_msg();
    EXPECT_EQ(g_events, "gsensor:fall;gsensor:fall;");
    post_fall_alarm_normal_msg();
    post_fall_alarm_normal_msg();
    EXPECT_EQ(g_events, "gsensor:fall;gsensor:fall;gsensor:normal;");
    // The clock has not moved since the last fall, so it is the normal event that lifts the
    // three-minute limit.
    post_fall_alarm_msg();
    EXPECT_EQ(g_events, "gsensor:fall;gsensor:fall;gsensor:normal;gsensor:fall;") << "a new fall after normal";
}

} // namespace
