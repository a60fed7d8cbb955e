/* Shell helpers, the uptime, the reboot flag and the ways the process ends. */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "core/log.h"
#include "core/utils.h"
#include "platform/host/os/iot_os.h"
#include "support/sandbox.h"

namespace {

// Runs real shell commands through the helpers and drives the uptime, reboot and power-off
// functions inside a sandbox, where device paths lead to files the test can write and read.
// Helpers that return are checked by result, output and wait status. Those that end the process
// run in a forked child, and the parent looks at the exit code and at what the child left on disk.
// Null entries in the clock seam leave those functions unreplaced, so only sleeping is cut out.
void no_sleep(uint32_t) {}
const IotClockSeam kNoSleep{nullptr, nullptr, no_sleep};

// `execute_cmd` returns 0 once the command has run, even if the command failed; the outcome is in
// the wait status. The `_with_output` and `_ignore_output` forms are the other way round: 1 for
// success, 0 for failure.
TEST(Shell, RunsCommandsAndReadsTheirOutput) {
    iot_test::SandboxRoot root;
    char out[64];
    int status = -1;
    EXPECT_EQ(execute_cmd("echo hello", &status, out, sizeof out), 0);
    EXPECT_STREQ(out, "hello\n");
    EXPECT_EQ(status, 0);
    // Size 3 leaves room for two characters and the terminator.
    EXPECT_EQ(execute_cmd("echo hello", &status, out, 3), 0);
    EXPECT_STREQ(out, "he") << "the last byte is always the terminator";
    EXPECT_EQ(execute_cmd("exit 3", &status, nullptr, 0), 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(execute_cmd(nullptr, &status, out, sizeof out), -1);

    root.write("/proc/uptime", "4242.17 9.00\n");
    EXPECT_EQ(execute_cmd_with_output("cat /proc/uptime", out, sizeof out), 1) << "device paths are mapped";
    EXPECT_STREQ(out, "4242.17 9.00\n");
}

TEST(Shell, CheckedFormsReportFailures) {
    iot_test::SandboxRoot root;
    testing::internal::CaptureStdout();
    EXPECT_EQ(execute_cmd_ignore_output("true"), 1);
    EXPECT_EQ(execute_cmd_ignore_output("exit 3"), 0);
    EXPECT_EQ(execute_cmd_ignore_output("kill -9 $$"), 1) << "kill is recorded, never run";
    // `exec` makes the killed shell the very process that is waited for, so the status is the bare
    // signal number 9. An outer shell would normally turn it into exit code 137.
    EXPECT_EQ(execute_cmd_ignore_output("exec sh -c 'kill -9 $$'"), 0);
    char out[8];
    EXPECT_EQ(execute_cmd_with_output("false", out, sizeof out), 0);
    std::string printed = testing::internal::GetCapturedStdout();
    // The printed number is the raw wait status, with the exit code in the high byte: 3 * 256 =
    // 768, and 1 * 256 = 256 for `false`.
    EXPECT_NE(printed.find("shell cmd fail, cmd:exit 3,status:768\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("shell cmd fail, cmd:exec sh -c 'kill -9 $$',status:9\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("shell cmd fail, cmd:false,status:256\n"), std::string::npos) << printed;
}

TEST(Shell, UnwantedOutputNeverFailsTheCommand) {
    iot_test::SandboxRoot root;
    /* Much more output than is read: the rest is drained, so the writer is not killed. */
    EXPECT_EQ(execute_cmd_ignore_output("head -c 300000 /dev/zero"), 1);
    char out[4];
    // `tr` turns the zero bytes into x so that the result can be compared as a string. A
    // pipeline's status is that of its last command, here the one writing to the helper.
    EXPECT_EQ(execute_cmd_with_output("head -c 300000 /dev/zero | tr '\\0' x", out, sizeof out), 1);
    EXPECT_STREQ(out, "xxx");
}

// Only the whole seconds before the point or space are used: 12345.67 gives 12345. Unreadable or
// empty content returns 0 and prints the error.
TEST(Shell, UptimeAndRebootFlag) {
    iot_test::SandboxRoot root;
    struct Case { const char *content; int result; uint64_t seconds; } cases[] = {
        {"12345.67 100.00\n", 1, 12345}, {"7 1\n", 1, 7}, {"garbage\n", 0, 0}, {"", 0, 0}};
    mLogInit(0, IOT_LOG_CONSOLE);
    for (const Case &c : cases) {
        root.write("/proc/uptime", c.content);
        uint64_t s = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(get_system_uptime(&s), c.result) << c.content;
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(s, c.seconds);
        EXPECT_EQ(printed.find("get system uptime error\r\n") != std::string::npos, c.result == 0) << printed;
    }
    // The flag also records the uptime at which it was set, so the file must be in place before
    // `set_reboot_flag`.
    root.write("/proc/uptime", "99.50 1.00\n");
    EXPECT_EQ(set_reboot_flag(), 1);
    EXPECT_EQ(get_reboot_flag(), 1);
    EXPECT_EQ(get_reboot_uptime(), 99u);
}

// On a real Linux system, writing b to sysrq-trigger restarts the machine at once, so this may
// only run with the paths mapped into the sandbox.
TEST(Shell, SysrqStepsRunInOrderThroughTheSandbox) {
    iot_test::SandboxRoot root;
    mLogInit(0, IOT_LOG_CONSOLE);
    testing::internal::CaptureStdout();
    EXPECT_EQ(reboot_system_immediately(), 0) << "no /proc/sys/kernel in a fresh sandbox";
    EXPECT_NE(testing::internal::GetCapturedStdout().find("wirte sysrq error\r\n"), std::string::npos);

    // `mkdir` makes one level at a time, so the parent comes first.
    mkdir(root("/proc/sys").c_str(), 0755);
    mkdir(root("/proc/sys/kernel").c_str(), 0755);
    EXPECT_EQ(reboot_system_immediately(), 1);
    EXPECT_EQ(root.read("/proc/sys/kernel/sysrq"), "1\n");
    EXPECT_EQ(root.read("/proc/sysrq-trigger"), "b\n") << "the last step is the reboot";
}

/* Forked children share the parent's sandbox, which the parent removes afterwards. */
class ProcessEnd : public ::testing::Test {
protected:
    iot_test::SandboxRoot root_;
};

TEST_F(ProcessEnd, RebootPowerOffAndReloadEndTheProcess) {
    EXPECT_EXIT(reboot_system_now(), testing::ExitedWithCode(IOT_EXIT_REBOOT), "");
    // The child's memory is lost with it, but the log is a file in the shared sandbox, so the
    // parent can read it.
    EXPECT_NE(root_.read("/.host/commands.log").find("<reboot>"), std::string::npos);
    /* The delayed forms run on their own thread; the caller goes on meanwhile. */
    struct Case { const char *name; void (*action)(void); int code; } cases[] = {
        {"reboot_system", reboot_system, IOT_EXIT_REBOOT},
        {"poweroff_system", poweroff_system, IOT_EXIT_POWEROFF},
        {"reload_app", reload_app, 0},
    };
    // The seam is set inside the child, which leaves the parent's clock alone. The child then has
    // to wait, because EXPECT_EXIT fails if the statement returns before the delayed thread has
    // ended the process.
    for (const Case &c : cases)
        EXPECT_EXIT(
            {
                iot_clock_set_seam(&kNoSleep);
                c.action();
                for (;;)
                    pause();
            },
            testing::ExitedWithCode(c.code), "")
            << c.name;
}

} // namespace
