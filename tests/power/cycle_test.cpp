// The backup-battery cycle stepped through its pass on a fake clock, with the other
// subsystems replaced by recording ports; suspend is the sandbox's recorded power state.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/config.h"
#include "platform/host/os/iot_os.h"
#include "power/backup_cycle.h"
#include "power/power.h"
#include "sim/power/power_sim.h"
#include "support/sandbox.h"

namespace {

// Steps the backup-battery cycle by calling its pass directly, and checks the cycle's status, the
// port calls with the second of each, and the simulated supply's power state. Time moves only when
// the test thread sleeps or a test sets the clock. SetUp installs the clock, ports and battery
// record before the first pass, and TearDown cancels the alarm timer, then releases parked
// threads, and only then removes the ports and clock.
std::atomic<int64_t> g_now_ms{0};
int64_t fake_realtime() { return g_now_ms.load(); }

// The test's own sleeps move the fake clock; any other thread's (the alarm timer's) wait
// until the test ends, so no alarm fires behind the test's back.
std::thread::id g_test_thread;
std::mutex g_park_mu;
std::condition_variable g_park_cv;
bool g_release = false;
void fake_sleep(uint32_t ms) {
    if (std::this_thread::get_id() == g_test_thread) {
        g_now_ms += ms;
        return;
    }
    std::unique_lock<std::mutex> lk(g_park_mu);
    // The predicate lets a thread that arrives after the release go straight through, and keeps a
    // spurious wake-up from ending the wait early.
    g_park_cv.wait(lk, [] { return g_release; });
}

// The test sets mqtt and fix as the answers the cycle's ports will give, and calls collects what
// the cycle switched.
struct World {
    int mqtt = 0, fix = 0;
    std::vector<std::string> calls;
} g_world;

int64_t now_s() { return g_now_ms.load() / 1000; }
// Each entry carries the fake time in whole seconds, such as "radio-off@1700000006", so one string
// comparison checks order and timing together.
void note(const std::string &what) { g_world.calls.push_back(what + "@" + std::to_string(now_s())); }

// The ports are filled by position. The last four have the same signature, so swapping two of them
// would still compile and record the wrong names.
const power::CyclePorts kPorts{
    [] { return g_world.mqtt; },
    [] { return g_world.fix; },
    [](int on) { note(on ? "radio-on" : "radio-off"); },
    [](int on) { note(on ? "gnss-on" : "gnss-off"); },
    [](int on) { note(on ? "airplane-on" : "airplane-off"); },
    [](int on) { note(on ? "watchdog-on" : "watchdog-off"); },
};

class Cycle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(supply_.start(root_.path()));
        ASSERT_EQ(getcwd(cwd_, sizeof cwd_), cwd_);
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
        init_iotconfig();  // checknv=1 in the bench configuration
        g_now_ms = int64_t(1700000000) * 1000;
        // Must be set before the first pass: otherwise the test's own sleep would take the parking
        // branch and never return.
        g_test_thread = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> lk(g_park_mu);
            // The previous test's TearDown left this true, which would let the alarm timer's
            // sleeps return at once instead of parking.
            g_release = false;
        }
        iot_clock_set_seam(&seam_);
        power::set_ports(&kPorts);
        g_world = World{};
        memset(mBakBatInfo, 0, sizeof mBakBatInfo);
        power::cycle_start();
        // Backup power (the record is the launcher's), a running alarm timer.
        on_backup(true);
        power::lpm_setup(60 * 200);
    }
    void TearDown() override {
        // Done before the release below, so that a parked timer thread does not wake while the
        // timer is still armed.
        power::lpm_setup(0);  // the alarm timer goes
        {
            std::lock_guard<std::mutex> lk(g_park_mu);
            g_release = true;
        }
        g_park_cv.notify_all();
        power::set_ports(nullptr);
        iot_clock_set_seam(nullptr);
        memset(mBakBatInfo, 0, sizeof mBakBatInfo);
        // The process has to leave the sandbox directory before root_ is destroyed after TearDown.
        if (chdir(cwd_) != 0)
            ADD_FAILURE() << "cannot return to " << cwd_;
    }
    static void on_backup(bool backup) {
        mBakBatInfo[0] = 1;
        mBakBatInfo[3] = backup ? 1 : 0;
    }
    // One pass, then the thread's 5-second sleep.
    void pass() {
        power::cycle_pass();
        // Runs on the test thread, so it only adds 5 s to the fake clock.
        fake_sleep(power::kPassPeriodS * 1000);
    }
    // Cuts at the first zero byte, because the wake-lock name is written with padding. With no
    // zero byte, find returns npos and the whole text is kept.
    std::string file(const char *path) { std::string s = root_.read(path); return s.substr(0, s.find('\0')); }
    // Returns the recorded calls and empties the list, so each check sees only what happened since
    // the previous one.
    std::string calls() {
        std::string s;
        for (auto &c : g_world.calls)
            s += c + " ";
        g_world.calls.clear();
        return s;
    }

    iot_test::SandboxRoot root_;
    sim::PowerSim supply_;
    char cwd_[1024];
    IotClockSeam seam_{fake_realtime, fake_realtime, fake_sleep};
};

TEST_F(Cycle, SuspendsSixSecondsAfterTheBeginWhenNetAndFixAreThere) {
    g_world.mqtt = g_world.fix = 1;
    int64_t begin = now_s();
    pass();
    EXPECT_EQ(get_lpm_status(), IOT_LPM_WAITING_NET_GPS);
    EXPECT_EQ(calls(), "gnss-on@" + std::to_string(begin) + " radio-on@" + std::to_string(begin) + " ");
    EXPECT_EQ(supply_.state(), "awake");
    pass();
    EXPECT_EQ(get_lpm_status(), IOT_LPM_SLEEP);
    // The pass period accounts for 5 s and the cycle's own sleep for the sixth, so the switch-off
    // is stamped begin + 6.
    std::string t = std::to_string(begin + 6);
    EXPECT_EQ(calls(), "radio-off@" + t + " gnss-off@" + t + " watchdog-off@" + t + " airplane-on@" + t + " ");
    EXPECT_EQ(supply_.state(), "suspended");
    EXPECT_EQ(get_sys_sleeping(), 1);
    EXPECT_EQ(file("/sys/power/wake_unlock"), "LPM_LOCK_KEY");
    // LPM_LOCK_KEY has 12 characters, and 12 zero bytes bring the write to 24.
    EXPECT_EQ(root_.read("/sys/power/wake_unlock").size(), 24u) << "the name and zero padding";
    EXPECT_EQ(file("/sys/devices/virtual/android_usb/android0/enable"), "0") << "checknv=1: USB gadget off";
    // Asleep, every pass asserts it again.
    pass();
    EXPECT_EQ(get_lpm_status(), IOT_LPM_SLEEP);
    EXPECT_NE(calls().find("watchdog-off"), std::string::npos);
}

TEST_F(Cycle, WaitsForMqttThenTheFixAndGivesUpAfter360Seconds) {
    pass();  // begin
    // Read after the first pass, because that pass is what starts the wait.
    int64_t begin = power::wait_start();
    calls();
    testing::internal::CaptureStdout();
    // The 400 s bound ends the loop if the cycle never gives up, so the test fails rather than
    // hangs.
    while (get_lpm_status() == IOT_LPM_WAITING_NET_GPS && now_s() - begin < 400)
        pass();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Waiting goto sleep 360/360"), std::string::npos);
    EXPECT_EQ(get_lpm_status(), IOT_LPM_SLEEP);
    // Time moves 6 s a pass, so the wait reaches exactly 360 and still holds. The switch-off comes
    // one pass later, at 366.
    EXPECT_EQ(calls(), "radio-off@" + std::to_string(begin + 366) + " gnss-off@" + std::to_string(begin + 366) +
                           " watchdog-off@" + std::to_string(begin + 366) + " airplane-on@" + std::to_string(begin + 366) + " ");
    EXPECT_EQ(supply_.state(), "suspended");
}

TEST_F(Cycle, AClockSetDuringTheWaitStartsItAgain) {
    g_now_ms = 1000 * 1000;  // 1970: not set since boot
    pass();
    ASSERT_EQ(power::wait_start(), 1000);
    g_now_ms = int64_t(1700000000) * 1000;
    pass();
    // The wait now counts from the new time. Measured from the old start it would be 1,699,999,000
    // s long, far over the 360 s limit, and the box would suspend at once.
    EXPECT_EQ(power::wait_start(), 1700000000);
    EXPECT_EQ(get_lpm_status(), IOT_LPM_WAITING_NET_GPS) << "not 1.7e9 seconds late";
}

TEST_F(Cycle, HeldAtMainPowerWithoutBackupTimerOrChecknv) {
    struct Case {
        const char *why;
        void (*arrange)();
    };
    const Case cases[] = {
        {"main battery", [] { on_backup(false); }},
        {"record not valid", [] { memset(mBakBatInfo, 0, sizeof mBakBatInfo); mBakBatInfo[3] = 1; }},
        {"no alarm timer (interval 0)", [] { power::lpm_setup(0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Every case starts from a state in which the cycle would run, and arrange then breaks a
        // single condition.
        on_backup(true);
        power::lpm_setup(60 * 200);
        c.arrange();
        for (int i = 0; i < 3; ++i)
            pass();
        EXPECT_EQ(get_lpm_status(), IOT_LPM_MAIN_POWER);
        EXPECT_EQ(calls(), "");
    }
    // This depends on the interval-0 case being the last row, since the earlier rows leave the
    // timer running.
    EXPECT_EQ(power::rtc_disabled(), 1);
    // And back on backup with a timer, the cycle begins.
    power::lpm_setup(60);
    on_backup(true);
    pass();
    EXPECT_EQ(get_lpm_status(), IOT_LPM_WAITING_NET_GPS);
}

TEST_F(Cycle, ChecknvZeroHoldsTheCycle) {
    std::string ini = root_.read("/iot/conf/iot.ini");
    size_t at = ini.find("checknv=1");
    ASSERT_NE(at, std::string::npos);
    // The 9 skipped characters are the length of "checknv=1"; the rest of the file is kept as it
    // was.
    root_.write("/iot/conf/iot.ini", ini.substr(0, at) + "checknv=0" + ini.substr(at + 9));
    init_iotconfig();
    ASSERT_EQ(check_factory_booting(), 0);
    pass();
    EXPECT_EQ(get_lpm_status(), IOT_LPM_MAIN_POWER);
    root_.write("/iot/conf/iot.ini", ini);
    init_iotconfig();
}

TEST_F(Cycle, WakeEventsAlarmAndForcedWake) {
    g_world.mqtt = g_world.fix = 1;
    // With MQTT and the fix present, one pass begins the wait and the next suspends. The final
    // calls() discards the switch-off entries so that later checks see only the wake. A failed
    // ASSERT here leaves the lambda, not the test.
    auto suspend = [&] {
        pass();
        pass();
        ASSERT_EQ(get_lpm_status(), IOT_LPM_SLEEP);
        ASSERT_EQ(supply_.state(), "suspended");
        calls();
    };
    // No pass runs between a wake call and these checks, so the handler itself must have restored
    // power, lock and radios. Only the presence of the three port calls is checked, not their
    // order.
    auto expect_awake = [&](const char *how) {
        SCOPED_TRACE(how);
        EXPECT_EQ(get_lpm_status(), IOT_LPM_BEGIN);
        EXPECT_EQ(get_sys_sleeping(), 0);
        EXPECT_EQ(supply_.state(), "awake");
        EXPECT_EQ(file("/sys/power/wake_lock"), "LPM_LOCK_KEY");
        std::string c = calls();
        for (const char *want : {"airplane-off", "gnss-on", "radio-on"})
            EXPECT_NE(c.find(want), std::string::npos) << want << " in " << c;
    };
    suspend();
    zt_wakeup_hander(1);  // a new SMS: logged only
    EXPECT_EQ(get_lpm_status(), IOT_LPM_SLEEP);
    EXPECT_EQ(calls(), "");
    zt_wakeup_hander(5);
    expect_awake("MCU GPIO resume");
    pass();
    EXPECT_EQ(get_lpm_status(), IOT_LPM_WAITING_NET_GPS) << "a new wake period begins";
    pass();
    // The two passes above have already suspended the box again, so this only repeats the sleep
    // and empties the call list.
    suspend();
    // The alarm is called by hand because the timer's own thread is parked in fake_sleep.
    posix_timer_hander(0);
    expect_awake("alarm");
    pass();
    pass();
    suspend();
    mcu_force_disable_sleeping();
    expect_awake("forced");
}

TEST_F(Cycle, AlarmOnMainPowerOnlyLogs) {
    on_backup(false);
    pass();
    ASSERT_EQ(get_lpm_status(), IOT_LPM_MAIN_POWER);
    posix_timer_hander(0);
    EXPECT_EQ(get_lpm_status(), IOT_LPM_MAIN_POWER);
    EXPECT_EQ(calls(), "");
}

TEST(BatteryRecord, ValidAndOnBackup) {
    struct Case {
        uint8_t rec[6];
        int main;
    };
    // A record is valid when byte 0 or byte 1 is nonzero, and it means backup only when byte 3 is
    // exactly 1. So {0, 2, 0, 1} gives 0 for backup, while {1, 0, 0, 2} and an invalid record both
    // count as main battery.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, 1}, {{0, 0, 0, 1, 0, 0}, 1}, {{1, 0, 0, 1, 0, 0}, 0},
        {{0, 2, 0, 1, 0, 0}, 0}, {{1, 0, 0, 2, 0, 0}, 1}, {{1, 0, 0, 0, 0, 0}, 1},
    };
    static_assert(sizeof mBakBatInfo == 6);
    for (const Case &c : cases) {
        memcpy(mBakBatInfo, c.rec, 6);
        EXPECT_EQ(iot_check_main_battery_mode(), c.main) << int(c.rec[0]) << int(c.rec[1]) << " " << int(c.rec[3]);
    }
    // The record is a global shared with the other tests, so it is left cleared.
    memset(mBakBatInfo, 0, 6);
}

} // namespace
