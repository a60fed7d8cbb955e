// End to end on the bench: a box switched to its backup battery suspends once MQTT is up and
// the receiver has a fix, and its alarm (every BackupBatteryInterval = 1 minute) wakes it.
// Suspend is the sandbox's recorded power state (autosleep "mem"), read through the power peer.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "box_bench.h"
#include "support/child_process.h"
#include "support/namespace.h"

namespace {

using cloud_test::BoxBench;
using Clock = std::chrono::steady_clock;

TEST(BackupPower, SuspendsAfterTheFixAndWakesOnItsAlarm) {
    ASSERT_TRUE(iot_test::in_private_network()) << "needs a private network namespace";
    BoxBench bench("BackupBatteryInterval=1\n");
    ASSERT_TRUE(bench.ok()) << bench.why();
    ASSERT_TRUE(bench.world().peer("gnss") && bench.world().peer("power") && bench.world().peer("ble"))
        << "needs the GNSS, power and BLE chip peers";
    auto power = [&](const std::string &verb) { return bench.world().control("power " + verb); };
    auto log_count = [&](const char *text) { return iot_test::count_of(bench.box_log(), text); };
    auto wait_for = [&](const std::function<bool()> &cond, int seconds) {
        auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < deadline && !cond())
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return cond();
    };

    cloud::TelemetryFields f;
    ASSERT_TRUE(bench.next_telemetry(&f, 60)) << "the box never reported";
    EXPECT_NE(power("status").find("state=awake"), std::string::npos);
    // A receiver with a fix: standing still under eight satellites.
    ASSERT_EQ(bench.world().control("gnss route 48.1173 11.5167 0 0 8").substr(0, 2), "OK");
    bench.world().control("ble clear");
    ASSERT_EQ(power("backup on"), "OK backup on");

    // Well within the 360-second wait: suspended because MQTT and the fix were there.
    ASSERT_TRUE(wait_for([&] { return power("status").find("state=suspended") != std::string::npos; }, 120))
        << power("status");
    EXPECT_NE(power("status").find("wake_unlock=LPM_LOCK_KEY"), std::string::npos) << power("status");
    // The MCU watchdog was switched off before the suspend: 5E 00 09 FF B0 00 01 + CRC.
    EXPECT_TRUE(wait_for([&] { return bench.world().control("ble carets").find("5E0009FFB00001") != std::string::npos; }, 20))
        << bench.world().control("ble carets");

    // The alarm comes at most a minute after the manager started; the box wakes and, with the
    // fix still there, suspends again.
    ASSERT_TRUE(wait_for([&] { return log_count("Wakeup success <<<<<<<<< rtc") >= 1; }, 150)) << power("status");
    int sleeps = log_count("goto sleep success");
    EXPECT_TRUE(wait_for([&] { return log_count("goto sleep success") > sleeps; }, 90));
    ASSERT_EQ(power("backup off"), "OK backup off");
}

} // namespace
