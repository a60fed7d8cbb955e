// The bench's commands answer a wrong or missing argument with one line that says what is
// wrong and where the usage is, and print their usage text without stray lines.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/child_process.h"

namespace {

struct Case {
    const char *command; /* run in the source tree */
    int exit_code;
    const char *says;    /* in the output */
    bool one_line;
};

TEST(Scripts, UsageLines) {
#if defined(IOT_README_CROSS)
    GTEST_SKIP() << "runs the scripts with the programs of a native build";
#endif
    const std::string cloud = std::string(IOT_BUILD_DIR) + "/tools/cloud/iot-cloud";
    const Case cases[] = {
        {"scripts/cloud", 2, "scripts/cloud --help          every verb and option", false},
        {"scripts/sandbox", 2, "BUILD_DIR chooses the build directory", false},
        {"scripts/test --target", 2, "test: --target needs a value (armhf)", true},
        {"scripts/demo --bogus", 2, "demo: unknown option --bogus (scripts/demo --help for the usage)", true},
        {"scripts/demo --firmware", 2, "demo: --firmware takes a directory", true},
        {"IOT_DEMO_ROOT=/nonexistent scripts/sim bike set", 2, "no demo is running in /nonexistent", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        const std::string line = std::string("cd '") + IOT_SOURCE_DIR + "' && BUILD_DIR='" + IOT_BUILD_DIR + "' " + c.command;
        iot_test::ChildProcess p([&line] {
            execl("/bin/bash", "bash", "-c", line.c_str(), static_cast<char *>(nullptr));
            return 127;
        });
        int status = p.wait(20000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_code) << status << ":\n" << p.output();
        EXPECT_NE(p.output().find(c.says), std::string::npos) << p.output();
        EXPECT_EQ(p.output().find("set -euo pipefail"), std::string::npos) << p.output();
        if (c.one_line) {
            EXPECT_EQ(iot_test::count_of(p.output(), "\n"), 1) << p.output();
        }
    }
    // The console: one line for a wrong verb argument, not the usage.
    iot_test::ChildProcess console([&cloud] {
        execl(cloud.c_str(), "iot-cloud", "light", "maybe", static_cast<char *>(nullptr));
        return 127;
    });
    int status = console.wait(20000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << console.output();
    EXPECT_EQ(console.output(), "iot-cloud: light takes on or off, not \"maybe\" (--help lists every verb and option)\n");
}

} // namespace
