/* The OS boundary of host builds: path mapping, recorded shell commands, clock offset. */
#include <gtest/gtest.h>

#include "platform/host/os/iot_os.h"
#include "support/sandbox.h"

namespace {

// Checks how a host build redirects device paths, shell commands and clock changes into a sandbox
// directory. Expected texts are built from the sandbox root, so each test creates its root before
// translating anything. Commands that would change the host are not translated: they come back as
// an empty string, are flagged as recorded, and end up in the sandbox's command log when run.
TEST(OsBoundary, MapsDevicePathsBelowTheRoot) {
    iot_test::SandboxRoot root;
    struct Case { const char *in; std::string out; } cases[] = {
        {"/iot/conf/iot.ini", root.path() + "/iot/conf/iot.ini"},
        {"/dev/ttyHSL1", root.path() + "/dev/ttyHSL1"},
        {"/proc/uptime", root.path() + "/proc/uptime"},
        {"/dev/null", "/dev/null"},
        {"/dev/pts/3", "/dev/pts/3"},
        {"/tmp/x", "/tmp/x"},
        {"/iotx/conf", "/iotx/conf"},
        {"iot/conf/iot.ini", "iot/conf/iot.ini"},
    };
    for (auto &c : cases)
        EXPECT_EQ(iot_path(c.in), c.out) << c.in;
    EXPECT_EQ(iot_path(root.path() + "/iot/log"), root.path() + "/iot/log") << "already mapped";
    // Eight bytes cannot hold the mapped path, so the call returns 0 and leaves an empty string
    // rather than a cut-off path.
    char small[8];
    EXPECT_EQ(iot_map_path("/iot/conf/iot.ini", small, sizeof small), 0);
    EXPECT_STREQ(small, "");
}

TEST(OsBoundary, ShellCommandsGetMappedPathsAndHostChangesAreRecorded) {
    iot_test::SandboxRoot root;
    EXPECT_EQ(iot_shell_translate("echo '-17' > /proc/12/oom_adj"),
              "echo '-17' > " + root.path() + "/proc/12/oom_adj");
    EXPECT_EQ(iot_shell_translate("cat /proc/uptime | awk -F ' ' '{print $1}'"),
              "cat " + root.path() + "/proc/uptime | awk -F ' ' '{print $1}'");
    // The refused program appears as the first word, after a semicolon with its full path, and
    // after a pipe, so looking at the first word alone would not be enough.
    for (const char *cmd : {"ip route add default dev rmnet0", "mount -t ubifs x /data",
                            "sync; /sbin/reboot", "echo 1 | ubiformat /dev/mtd3"}) {
        bool recorded = false;
        EXPECT_EQ(iot_shell_translate(cmd, &recorded), "") << cmd;
        EXPECT_TRUE(recorded) << cmd;
    }
    /* a closing parenthesis ends a word (it once stopped the scan from moving on) */
    EXPECT_EQ(iot_shell_translate("(cat /proc/uptime) | awk '{print $1}'"),
              "(cat " + root.path() + "/proc/uptime) | awk '{print $1}'");
    bool recorded = false;
    EXPECT_EQ(iot_shell_translate("(sync) && (reboot)", &recorded), "");
    EXPECT_TRUE(recorded);
    // The caller gets 0, as from a command that succeeded, although it was only logged.
    EXPECT_EQ(iot_system("ip route del default"), 0);
    EXPECT_NE(root.read("/.host/commands.log").find("ip route del default"), std::string::npos);
}

TEST(OsBoundary, SettingTheClockMovesOnlyTheSandboxOffset) {
    iot_test::SandboxRoot root;
    timeval tv{1700000000, 0};
    time_t host_before = time(nullptr);
    ASSERT_EQ(iot_settimeofday(&tv), 0);
    EXPECT_NEAR((double)iot_time(), 1700000000.0, 2.0);
    EXPECT_NEAR((double)time(nullptr), (double)host_before, 2.0) << "host clock untouched";
    EXPECT_TRUE(root.exists("/.host/clock_offset"));
    // Leaves the offset near zero again for the tests that follow.
    timeval back{time(nullptr), 0};
    iot_settimeofday(&back);
}

} // namespace
