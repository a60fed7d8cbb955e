/* One simulated world per sandbox root. */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "sim/world/peer.h"
#include "sim/world/world.h"
#include "support/sandbox.h"

namespace {

// Uses lstat so that a link counts as present even when its target is gone.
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
        // The inner scope destroys the refused world before the checks, so damage done by its
        // destructor would show too.
        sim::World second(root.path());
        EXPECT_FALSE(second.start({"bike"}));
    }
    EXPECT_TRUE(exists(root("/dev/ttyHSL1"))) << "the refused world removed the running one's device link";
    EXPECT_TRUE(exists(root("/.sim/control.sock")));
    // An answer proves the first world still serves its socket, not just that the file remains.
    EXPECT_EQ(first.control("world peers"), "OK bike");
    // The object lives until the end of the test, so the root has to be released explicitly before
    // another world can start.
    first.stop();

    sim::World again(root.path());
    EXPECT_TRUE(again.start({"bike"})) << "the root stays locked after its world stopped";
}

} // namespace

namespace {

/* Every peer reads its control numbers through parse_number. */
TEST(ControlWords, NumbersAreWholeUnsignedWordsWithinTheirBound) {
    struct Case {
        const char *word;
        // The bound is inclusive: with 0xFF, 255 passes and 256 does not.
        uint32_t max;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"38400", UINT32_MAX, true, 38400}, {"0x1F", 0xFF, true, 0x1F},     {"255", 0xFF, true, 255},
        {"256", 0xFF, false, 0},            {"4294967295", UINT32_MAX, true, 4294967295u},
        {"4294967296", UINT32_MAX, false, 0}, {"-1", UINT32_MAX, false, 0}, {"+1", UINT32_MAX, false, 0},
        {" 1", UINT32_MAX, false, 0},       {"12x", UINT32_MAX, false, 0},  {"", UINT32_MAX, false, 0},
        {"0", 0, true, 0},
    };
    for (const Case &c : cases) {
        // Refused words must leave 0 here, so no partial result such as the 12 of "12x" leaks out.
        // 4294967296 is one past 32 bits and must be refused, not wrapped to 0.
        uint32_t v = 0;
        EXPECT_EQ(sim::parse_number(c.word, &v, c.max), c.ok) << c.word;
        EXPECT_EQ(v, c.value) << c.word;
    }
}

} // namespace
