/*
 * Fixture of the core store tests: a fresh sandbox root that is also the working directory
 * (the INI file is opened by a relative path), UTC local time, a settable wall clock and the
 * store unloaded. Everything is restored afterwards.
 */
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

#include "core/ini.h"
#include "platform/host/os/iot_os.h"
#include "support/sandbox.h"

namespace store_test {

/* 2026-12-20 10:30:00 UTC */
constexpr int64_t kNow = 1797762600;

inline int64_t &fake_now_ms() {
    static int64_t ms = kNow * 1000;
    return ms;
}
inline int64_t fake_realtime() { return fake_now_ms(); }
inline void no_sleep(uint32_t) {}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd_ = cwd;
        ASSERT_EQ(chdir(root_.path().c_str()), 0);
        setenv("TZ", "UTC0", 1);
        tzset();
        fake_now_ms() = kNow * 1000;
        iot_clock_set_seam(&seam_);
        iniFileFree();
    }
    void TearDown() override {
        iniFileFree();
        iot_clock_set_seam(nullptr);
        ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    }
    /* Writes the INI file and loads it. */
    void load_ini(const std::string &text) {
        root_.write("/iot/conf/iot.ini", text);
        ASSERT_EQ(iniFileLoad("iot/conf/iot.ini"), 1);
    }
    std::string ini() const { return root_.read("/iot/conf/iot.ini"); }
    static void set_clock(int64_t seconds) { fake_now_ms() = seconds * 1000; }

    iot_test::SandboxRoot root_;
    IotClockSeam seam_{fake_realtime, nullptr, no_sleep};
    std::string old_cwd_;
};

} // namespace store_test
