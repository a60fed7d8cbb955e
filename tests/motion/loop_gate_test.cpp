// When the motion loop runs: in working or test mode, never in factory mode.
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/config.h"
#include "links/dealer_link.h"
#include "motion/motion_loop.h"
#include "support/sandbox.h"

namespace {

TEST(MotionLoopGate, WorkingOrTestModeAndNoFactoryMode) {
    iot_test::SandboxRoot root;
    char cwd[1024];
    ASSERT_EQ(getcwd(cwd, sizeof cwd), cwd);
    ASSERT_EQ(chdir(root.path().c_str()), 0);
    ASSERT_EQ(init_iotconfig(), 1);
    struct Case {
        int working, test, factory;
        bool runs;
    };
    const Case cases[] = {
        {1, 0, 0, true},  {10, 0, 0, false}, {10, 1, 0, true},  {1, 0, 1, false},
        {10, 1, 1, false}, {1, 0, 2, true},  // only 1 is the factory mode
    };
    for (const Case &c : cases) {
        set_workingMode(c.working);
        set_TestMode(c.test);
        set_factory_mode(c.factory);
        EXPECT_EQ(motion::loop_should_run(), c.runs) << c.working << "/" << c.test << "/" << c.factory;
    }
    set_TestMode(0);
    set_factory_mode(0);
    ASSERT_EQ(chdir(cwd), 0);
}

} // namespace
