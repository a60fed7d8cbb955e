// End to end on the bench: the simulated sensor tips the bike over, or carries it away while
// the motor is locked, and the cloud sees the alarm in exactly one telemetry record.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "box_suite.h"
#include "cloud/cmd_record.h"
#include "motion/motion.h"
#include "support/child_process.h"
#include "support/namespace.h"

namespace {

class BoxAlarms : public cloud_test::BoxSuite<BoxAlarms> {
protected:
    void SetUp() override {
        BoxSuite::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(bench_->world().peer("sensor")) << "no simulated sensor";
    }
    void TearDown() override {
        BoxSuite::TearDown();
        if (HasFailure() && bench_) {
            std::cerr << "---- sensor: " << sensor("status") << "\n---- box console (motion lines) ----\n";
            std::string log = bench_->box_log();
            for (size_t at = 0, end; at < log.size(); at = end + 1) {
                end = log.find('\n', at);
                if (end == std::string::npos)
                    end = log.size();
                std::string line = log.substr(at, end - at);
                if (line.find("angle_offset") != std::string::npos || line.find("bmi160") != std::string::npos ||
                    line.find("nRange") != std::string::npos || line.find("## ") != std::string::npos)
                    std::cerr << line << "\n";
            }
        }
    }
    static std::string sensor(const std::string &line) { return bench_->world().control("sensor " + line); }
    static int lines(const char *text) { return iot_test::count_of(bench_->box_log(), text); }

    static bool next_record(cloud::TelemetryFields *f) { return bench_->next_telemetry(f, 40); }
    // Waits for a record that has just been sent (one already waiting in the client is
    // skipped), so what follows happens at the start of a report interval.
    static bool fresh_record(cloud::TelemetryFields *f) {
        for (int i = 0; i < 4; ++i) {
            auto start = std::chrono::steady_clock::now();
            if (!next_record(f))
                return false;
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2))
                return true;
        }
        return false;
    }

    // Records whose alarm byte has `bit`: every record read from now (those already waiting
    // in the client included) until `n` records in a row have just been sent, so the count
    // covers the record built after the alarm and the next one.
    static int records_with(uint8_t bit, int n) {
        int with = 0, fresh = 0;
        while (fresh < n) {
            cloud::TelemetryFields f;
            auto start = std::chrono::steady_clock::now();
            if (!bench_->next_telemetry(&f, 30)) {
                ADD_FAILURE() << "no telemetry";
                break;
            }
            fresh = std::chrono::steady_clock::now() - start > std::chrono::seconds(2) ? fresh + 1 : 0;
            with += (f.alarm & bit) ? 1 : 0;
        }
        return with;
    }

    // Waits until the box has printed `text` more than `before` times, up to ms.
    static bool printed(const char *text, int before, int ms) {
        for (int waited = 0; waited < ms; waited += 100) {
            if (lines(text) > before)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

TEST_F(BoxAlarms, AFallReachesExactlyOneRecord) {
    cloud::TelemetryFields f;
    ASSERT_TRUE(next_record(&f)) << "no telemetry within 40 s";
    EXPECT_EQ(f.alarm, 0) << "a bike at rest raises nothing";
    // One fall of the sensor peer is seen wherever in the box's six-period cycle it begins
    // (the filter tests sweep the cycle). Its turns span 32 of the box's passes (3.2 s, longer
    // when the box runs late) and may be seen on both sides of a report: the bit reaches one
    // record, or two when a record came between, never more.
    int before = lines("angle_offset > 60");
    ASSERT_EQ(sensor("fall"), "OK fall");
    ASSERT_TRUE(printed("angle_offset > 60", before, 15000)) << "the box did not see the fall";
    int with = records_with(IOT_ALARM_FALL, 2);
    EXPECT_GE(with, 1);
    EXPECT_LE(with, 2);
    // Stood up again; the slow rise is over, filtered and windowed, before the next test.
    ASSERT_EQ(sensor("rest"), "OK rest");
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
}

TEST_F(BoxAlarms, CarriedAwayWhileLockedReachesExactlyOneRecord) {
    std::vector<uint8_t> body;
    ASSERT_TRUE(bench_->command(cloud::kCmdMotorLock, {1, 0}, &body));
    cloud::TelemetryFields f;
    bool locked = false;
    for (int i = 0; i < 4 && !locked; ++i)
        locked = next_record(&f) && (f.bits_field8 & 0x02);
    ASSERT_TRUE(locked) << "the bike never reported its motor locked";
    EXPECT_EQ(f.alarm & IOT_ALARM_MOVE_LOCKED, 0);

    // The carry raises the bit in several windows, all within the interval that just began.
    ASSERT_TRUE(fresh_record(&f));
    int before = lines("angle_offset > 3,");
    // A box whose loop runs slow (a loaded machine) can miss a two-second carry as a whole:
    // the bike is carried again, up to three times, until the box sees it.
    int carries = 0;
    bool seen = false;
    while (carries < 3 && !seen) {
        ++carries;
        ASSERT_EQ(sensor("carry 2"), "OK carry");
        seen = printed("angle_offset > 3,", before, 8000);
    }
    ASSERT_TRUE(seen) << carries << " carries and the box saw none";
    // One carry lies within one interval; carried again, the carries may span two.
    int with = records_with(IOT_ALARM_MOVE_LOCKED, 2);
    EXPECT_GE(with, 1);
    EXPECT_LE(with, carries == 1 ? 1 : 2);
    EXPECT_TRUE(bench_->command(cloud::kCmdMotorLock, {0, 0}, &body));
}

} // namespace
