// The kernel's wake-lock and autosleep files: the log line that says which step failed when
// a file cannot be opened.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "core/log.h"
#include "power/power.h"
#include "support/sandbox.h"

namespace {

TEST(KernelFiles, AFileThatCannotBeOpenedIsLoggedAsSuch) {
    iot_test::SandboxRoot root;
    mLogInit(0, IOT_LOG_CONSOLE);
    // Directories where the files should be: opening them for writing fails.
    for (const char *p : {"/sys/power/wake_lock", "/sys/power/wake_unlock", "/sys/power/autosleep"})
        ASSERT_EQ(mkdir(root(p).c_str(), 0755), 0) << p;
    struct Case {
        const char *what;
        int (*call)();
        const char *line;
    } cases[] = {
        {"create", [] { return Zt_wakelock_create("LPM", 3); }, "open sysfs node '/sys/power/wake_lock' error!"},
        {"lock", [] { return Zt_wakelock_lock("LPM", 3); }, "open sysfs node /sys/power/wake_lock error!\n"},
        {"unlock", [] { return Zt_wakelock_unlock("LPM", 3); }, "open sysfs node /sys/power/wake_unlock error!"},
        {"autosleep on", [] { return Zt_autosleep_enable(); }, "open sysfs node '/sys/power/autosleep' error!"},
        {"autosleep off", [] { return Zt_autosleep_disable(); }, "open sysfs node '/sys/power/autosleep' error!"},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.call(), 0) << c.what;
        std::string console = testing::internal::GetCapturedStdout();
        EXPECT_NE(console.find(c.line), std::string::npos) << c.what << ": " << console;
        EXPECT_EQ(console.find("Failed to write"), std::string::npos) << c.what << ": nothing was written";
    }
}

} // namespace
