/* Entry: slot codes, refusals, the start-up order up to the calibration idle loop, and the
 * supervision schedule stepped through its pass function. */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "box/entry.h"
#include "core/log.h"
#include "support/child_process.h"
#include "platform/host/os/iot_os.h"
#include "support/sandbox.h"

namespace {

TEST(Entry, SlotCodesComparePrefixes) {
    struct Case {
        const char *path;
        int code;
    } cases[] = {
        {"/iot/lib/libIotSvr.so", 1},
        {"/iot/lib/libIotSvr.so.bak", 0},   /* the launcher's name rule: the whole path */
        {"/iot/lib/libIotSvr.sox", 0},
        {"/iot/lib/libIotSvrEx.so", 2},
        {"/iot/lib/libIotSvrEx.so.1", 0},
        {"/iot/lib/libIotSvrE", 0},         /* shorter than both names */
        {"/iot/lib/libIotSvr.s", 0},
        {"/tmp/iot/lib/libIotSvr.so", 0},  /* same file name elsewhere */
        {"/iot/lib2/libIotSvr.so", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(iot_entry::slot_code(c.path), c.code) << (c.path ? c.path : "(null)");
}

TEST(Entry, NullPathPrintsAndExitsZero) {
    iot_test::SandboxRoot root;
    // call_iotmain ends its process, so it runs in a child. The 99 would appear as exit status
    // only if the call came back.
    iot_test::ChildProcess child([] {
        call_iotmain(nullptr);
        return 99;
    });
    int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(child.output().find("call_iotmain error ."), std::string::npos) << child.output();
    EXPECT_EQ(child.output().find("Runing lib"), std::string::npos);
}

TEST(Entry, HostBuildRefusesToStartWithoutSandboxRoot) {
    const char *bad_roots[] = {nullptr, "", "relative/dir", "/nonexistent-iot-root-for-test"};
    for (const char *bad : bad_roots) {
        // The environment is changed inside the child, so the test process keeps its own IOT_ROOT
        // and each case starts from the same state.
        iot_test::ChildProcess child([bad] {
            if (bad)
                setenv("IOT_ROOT", bad, 1);
            else
                unsetenv("IOT_ROOT");
            call_iotmain("/iot/lib/libIotSvr.so");
            return 99;
        });
        int status = child.wait();
        ASSERT_TRUE(WIFEXITED(status)) << (bad ? bad : "(unset)");
        // Status 2 sets this refusal apart from the null path, which exits with 0.
        EXPECT_EQ(WEXITSTATUS(status), 2) << (bad ? bad : "(unset)");
        EXPECT_NE(child.output().find("IOT_ROOT"), std::string::npos) << child.output();
        EXPECT_EQ(child.output().find("Runing lib"), std::string::npos);
    }
}

/* Start-up steps as the observer in the child prints them. */
void print_step(const char *name) {
    printf("[step %s]\n", name);
    // The child ends by a signal, which discards buffered output, and the parent looks for the
    // text while the child still runs. Each step is therefore flushed at once.
    fflush(stdout);
}

// Ignores the length asked for, but still sleeps a little so that the idle loop does not keep a
// processor busy.
void fast_sleep(uint32_t) { usleep(20 * 1000); }

TEST(Entry, CalibrationModeIdlesAfterTheCloudQueue) {
    iot_test::SandboxRoot root;
    // This file selects the calibration mode and has to exist before the child runs all_init.
    root.write("/media/ram/iotdebug.ini", "1\n");
    iot_test::ChildProcess child([&root] {
        if (chdir(root.path().c_str()) != 0)
            return 3;
        // Seam and observer must be set before all_init, which does not return in this mode. The
        // different return values 3 and 4 tell a failed chdir from an unexpected return.
        static const IotClockSeam seam{nullptr, nullptr, fast_sleep};
        iot_clock_set_seam(&seam);
        iot_entry::set_step_observer(print_step);
        all_init();
        return 4; /* never reached */
    });
    ASSERT_TRUE(child.wait_for_output("----------lte calibration ...", 3)) << child.output();
    const std::string &out = child.output();
    size_t pos = 0;
    for (const char *step : {"[step log]", "[step iotsdk]", "[step factory_test]", "[step iotconfig]",
                             "[step corvan_handle]"}) {
        // Each search starts where the previous step was found, so a step that was printed too
        // early counts as missing.
        size_t at = out.find(step, pos);
        ASSERT_NE(at, std::string::npos) << step << " missing or out of order in:\n" << out;
        pos = at;
    }
    // The banner comes before the log step. If it were absent, find would give npos, the largest
    // value, and the comparison would fail as well.
    EXPECT_LT(out.find("IoT Version:RB203.480K.v1.2.2.1.2023.11.21\r\nLoad ...\r\n"), out.find("[step log]"));
    for (const char *never : {"[step platform_sig]", "[step lte]", "[step mqtt]", "[step rb200x]", "[step sntp]"})
        EXPECT_EQ(out.find(never), std::string::npos) << never;
    /* No signal set-up happened: SIGTERM still ends the process. */
    child.kill(SIGTERM);
    int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

/* Supervision pass with recording checks. */
std::vector<char> g_calls;
int g_cleanups = 0;
// More than 259,000 passes are run below, which is practical only when a pass does not sleep.
void no_sleep(uint32_t) {}

TEST(Entry, SupervisionPassRunsChecksInOrderAndCleansDaily) {
    static const IotClockSeam seam{nullptr, nullptr, no_sleep};
    iot_clock_set_seam(&seam);
    // The first four checks leave a letter each, so "blmd" proves their order. The fifth is the
    // cleanup and is only counted.
    const iot_entry::Supervisor::Checks checks = {
        [] { g_calls.push_back('b'); }, [] { g_calls.push_back('l'); }, [] { g_calls.push_back('m'); },
        [] { g_calls.push_back('d'); }, [] { ++g_cleanups; },
    };
    iot_entry::Supervisor sup(checks);
    EXPECT_EQ(sup.counter(), 1);
    EXPECT_FALSE(sup.pass());
    EXPECT_EQ(std::string(g_calls.begin(), g_calls.end()), "blmd");
    EXPECT_EQ(sup.counter(), 2);
    g_calls.clear();
    g_calls.reserve(4);

    /* The first cleanup ends pass 86400, the later ones come every 86401 passes. */
    std::vector<long> cleanup_passes;
    // The counter starts at 1, so pass 86400 takes it to 86401, where the cleanup sets it to 0.
    // From 0 the next round needs one pass more, hence 86401. The loop ends on the third cleanup,
    // which is why the counter is 0 afterwards.
    for (long pass = 2; pass <= 86400 + 2 * 86401; ++pass) {
        if (sup.pass())
            cleanup_passes.push_back(pass);
        // Four letters are added in each pass; without this the vector would grow to over a
        // million entries.
        g_calls.clear();
    }
    EXPECT_EQ(cleanup_passes, (std::vector<long>{86400, 86400 + 86401, 86400 + 2 * 86401}));
    EXPECT_EQ(g_cleanups, 3);
    EXPECT_EQ(sup.counter(), 0);
    iot_clock_set_seam(nullptr);
}

} // namespace
