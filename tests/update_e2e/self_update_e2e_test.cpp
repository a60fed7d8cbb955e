/*
 * Self-updates of the whole box on the bench, each on a box of its own: a cloud update through
 * `iot-cloud ota box` that switches slots, restarts through the launcher and runs the
 * post-update backup; a new library that crash-loops and that the launcher rolls back; a
 * serial update from the bike peer.
 */
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "box_bench.h"
#include "e2e_support.h"
#include "support/namespace.h"

namespace {

using cloud_test::BoxBench;
using e2e::cloud;
using e2e::wait_for;

int count_of(const std::string &hay, const std::string &needle) {
    int n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) ++n;
    return n;
}

class SelfUpdateE2E : public ::testing::Test {
protected:
    /* Every case boots a box of its own, starting from the shipped slot, so that the cases run
     * in any order, alone or beside each other (tests/update_e2e/deps.cmake). */
    void SetUp() override {
        ASSERT_TRUE(iot_test::in_private_network()) << "needs a private network namespace";
        bench_ = std::make_unique<BoxBench>();
        ASSERT_TRUE(bench_->ok()) << bench_->why();
        http_ = std::make_unique<cloud_test::HttpServer>(bench_->root()("/srv"));
        ASSERT_TRUE(http_->start() && http_->port()) << "nginx did not start";
        /* the box's service program and a system image, so the backup finds what it needs */
        bench_->root().write("/sdcard/iot/bin/iotSvr", "program");
        /* a stripped copy of the service library: small enough for the serial path */
        std::filesystem::path lib = std::string(IOT_BUILD_DIR) + "/libIotSvr.so";
        stripped_ = http_->www() + "/libIotSvr-stripped.so";
        std::string cmd = std::string(IOT_STRIP) + " --strip-all -o '" + stripped_ + "' '" + lib.string() + "'";
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        std::filesystem::copy_file(CRASHING_IOTSVR, http_->www() + "/crashing.so");
    }
    void TearDown() override {
        if (!HasFailure() || !bench_) return;
        const std::string box = bench_->box_log();
        std::cerr << "---- launcher log ----\n" << bench_->launcher_log() << "---- end of the box's console ----\n"
                  << box.substr(box.size() > 6000 ? box.size() - 6000 : 0) << "\n";
    }
    std::string registered() const { return bench_->root().read("/iot/conf/libiot.ini"); }
    /* Compared without printing the libraries' bytes. */
    bool same_file(const std::string &a, const std::string &b) const {
        const std::string x = bench_->root().read(a), y = bench_->root().read(b);
        return !x.empty() && x == y;
    }
    std::string launcher_log() const { return bench_->launcher_log(); }
    bool box_online(int timeout_s) { return e2e::box_online(*bench_, timeout_s); }
    std::unique_ptr<BoxBench> bench_;
    std::unique_ptr<cloud_test::HttpServer> http_;
    std::string stripped_;
};

TEST_F(SelfUpdateE2E, CloudUpdateSwitchesSlotsRestartsAndBacksUp) {
    ASSERT_TRUE(box_online(150)) << "the box never came up";
    bench_->root().write("/run/runsysfs.ubi", "system image");
    const int starts_before = count_of(launcher_log(), "starting /iot/lib/libIotSvrEx.so");

    std::string out;
    EXPECT_EQ(cloud("--timeout 300 ota box http://127.0.0.1:8080/libIotSvr-stripped.so", &out), 0) << out;
    EXPECT_NE(out.find("box update done"), std::string::npos) << out;

    EXPECT_EQ(registered(), "/iot/lib/libIotSvrEx.so");
    EXPECT_TRUE(same_file("/iot/lib/libIotSvrEx.so", "/srv/www/libIotSvr-stripped.so"));
    EXPECT_TRUE(wait_for([&] { return count_of(launcher_log(), "starting /iot/lib/libIotSvrEx.so") > starts_before; }, 60))
        << "the launcher did not start the new slot";
    EXPECT_TRUE(box_online(150)) << "the new library did not come up";
    /* ten seconds after that start the backup runs once and clears its flag */
    EXPECT_TRUE(wait_for([&] { return bench_->box_log().find("OPENCPU: backup_system_success.") != std::string::npos; }, 90));
    EXPECT_NE(bench_->root().read("/.host/commands.log").find("ubiformat /dev/mtd16 -f /run/runsysfs.ubi"),
              std::string::npos);
}

TEST_F(SelfUpdateE2E, CrashingLibraryIsRolledBack) {
    /* the launcher falls back to the slot that has proven itself: the shipped one counts as
     * proven from the first start */
    ASSERT_TRUE(wait_for([&] { return bench_->root().read("/iot/conf/libiot.proven").rfind("/iot/lib/libIotSvr.so\n", 0) == 0; }, 30))
        << bench_->root().read("/iot/conf/libiot.proven");
    ASSERT_TRUE(box_online(150));
    std::string out;
    EXPECT_EQ(cloud("--timeout 300 ota box http://127.0.0.1:8080/crashing.so", &out), 0) << out;
    EXPECT_TRUE(wait_for([&] { return launcher_log().find("libiot.ini points back at /iot/lib/libIotSvr.so") != std::string::npos; },
                         150))
        << "no roll-back";
    EXPECT_EQ(registered(), "/iot/lib/libIotSvr.so");
    EXPECT_TRUE(box_online(150)) << "the box did not come back on the old library";
}

TEST_F(SelfUpdateE2E, SerialUpdateFromTheBike) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    /* The transfer runs at the link's wire speed, about 4 minutes for a plain library; a
     * sanitizer build's library is half as large again and would only measure the wire.
     * The serial commands themselves run under the sanitizers in update_jobs. */
    GTEST_SKIP() << "wire-speed transfer of a sanitizer-sized library; runs in the plain build";
#endif
    ASSERT_TRUE(box_online(150)) << "the box never came up";
    const int starts_before = count_of(launcher_log(), "starting /iot/lib/libIotSvrEx.so");
    /* at the link's own 38400 baud: the protocol has no flow control between its 2048-byte
     * answers, so a faster sender can outrun a loaded box */
    std::string r = bench_->world().control("bike selfupdate " + stripped_ + " restart");
    ASSERT_EQ(r.rfind("OK", 0), 0u) << r;
    EXPECT_TRUE(wait_for([&] { return bench_->world().control("bike selfupdate status").find("done") != std::string::npos; },
                         300))
        << bench_->world().control("bike selfupdate status");
    EXPECT_EQ(registered(), "/iot/lib/libIotSvrEx.so");
    EXPECT_TRUE(same_file("/iot/lib/libIotSvrEx.so", "/srv/www/libIotSvr-stripped.so"));
    EXPECT_TRUE(wait_for([&] { return count_of(launcher_log(), "starting /iot/lib/libIotSvrEx.so") > starts_before; }, 60))
        << "the restart command did not restart the box";
    EXPECT_TRUE(box_online(150));
}

} // namespace
