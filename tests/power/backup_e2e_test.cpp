// End to end on the bench: a box switched to its backup battery suspends once MQTT is up and
// the receiver has a fix, and its alarm (every BackupBatteryInterval = 1 minute) wakes it.
// Suspend is the sandbox's recorded power state (autosleep "mem"), read through the power peer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "box_bench.h"
#include "sim/modem/loc_service.h"
#include "support/child_process.h"
#include "support/namespace.h"

namespace {

using cloud_test::BoxBench;
using Clock = std::chrono::steady_clock;

std::string with_checksum(const std::string &body) {
    uint8_t x = 0;
    for (char c : body)
        x ^= uint8_t(c);
    char tail[8];
    snprintf(tail, sizeof tail, "*%02X\r\n", x);
    return "$" + body + tail;
}

// A receiver with a fix: eight satellites in use, once a second while the test waits.
class Receiver {
public:
    explicit Receiver(std::string root) : root_(std::move(root)), thread_([this] { run(); }) {}
    ~Receiver() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        while (!stop_) {
            sim::loc_feed(root_, with_checksum("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"));
            sim::loc_feed(root_, with_checksum("GPRMC,123519,A,4807.038,N,01131.000,E,000.0,084.4,230394,003.1,W"));
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    std::string root_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(BackupPower, SuspendsAfterTheFixAndWakesOnItsAlarm) {
    if (!iot_test::in_private_network())
        GTEST_SKIP() << "needs a private network namespace";
    BoxBench bench("BackupBatteryInterval=1\n");
    if (!bench.ok())
        GTEST_SKIP() << bench.why();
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
    Receiver receiver(bench.root().path());
    ASSERT_EQ(power("backup on"), "OK backup on");

    // Well within the 360-second wait: suspended because MQTT and the fix were there.
    ASSERT_TRUE(wait_for([&] { return power("status").find("state=suspended") != std::string::npos; }, 60))
        << power("status");
    EXPECT_NE(power("status").find("wake_unlock=LPM_LOCK_KEY"), std::string::npos) << power("status");

    // The alarm comes at most a minute after the manager started; the box wakes and, with the
    // fix still there, suspends again.
    ASSERT_TRUE(wait_for([&] { return log_count("Wakeup success <<<<<<<<< rtc") >= 1; }, 75)) << power("status");
    int sleeps = log_count("goto sleep success");
    EXPECT_TRUE(wait_for([&] { return log_count("goto sleep success") > sleeps; }, 30));
    ASSERT_EQ(power("backup off"), "OK backup off");
}

} // namespace
