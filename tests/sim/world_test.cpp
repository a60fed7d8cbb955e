/* One simulated world per sandbox root. */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "sim/world/world.h"
#include "support/sandbox.h"

namespace {

bool exists(const std::string &p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

/* A second world on a live root is refused and leaves the first one's devices alone. */
TEST(World, SecondWorldOnALiveRootIsRefused) {
    iot_test::SandboxRoot root;
    sim::World first(root.path());
    ASSERT_TRUE(first.start({"bike"}));
    ASSERT_TRUE(exists(root("/dev/ttyHSL1")));
    {
        sim::World second(root.path());
        EXPECT_FALSE(second.start({"bike"}));
    }
    EXPECT_TRUE(exists(root("/dev/ttyHSL1"))) << "the refused world removed the running one's device link";
    EXPECT_TRUE(exists(root("/.sim/control.sock")));
    EXPECT_EQ(first.control("world peers"), "OK bike");
    first.stop();

    sim::World again(root.path());
    EXPECT_TRUE(again.start({"bike"})) << "the root stays locked after its world stopped";
}

} // namespace
