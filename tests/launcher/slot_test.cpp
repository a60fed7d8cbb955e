/* The launcher's slot choice and crash-loop guard, stepped with explicit times. */
#include <gtest/gtest.h>

#include <string>

#include "launcher/slot.h"

namespace {

using launcher::CrashLoopGuard;
using launcher::kExSlot;
using launcher::kMainSlot;

TEST(LauncherSlot, TextOfLibiotIniPicksTheSlot) {
    struct Case {
        std::string text;
        const char *slot;
    } cases[] = {
        {"", kMainSlot},
        {"/iot/lib/libIotSvrEx.so", kExSlot}, /* as the self-update writes it: no line end */
        {"/iot/lib/libIotSvrEx.so\n", kExSlot},
        {"/iot/lib/libIotSvrEx.so\r\nrest", kExSlot},
        {std::string("/iot/lib/libIotSvrEx.so\0junk", 28), kExSlot},
        {"/iot/lib/libIotSvr.so", kMainSlot},
        {"/iot/lib/libIotSvrEx.so.old", kMainSlot},
        {" /iot/lib/libIotSvrEx.so", kMainSlot},
        {"/tmp/evil.so", kMainSlot},
        {"Ex.so", kMainSlot}, /* fewer than 6 bytes */
        {std::string(70, 'x'), kMainSlot},
    };
    for (const Case &c : cases)
        EXPECT_EQ(launcher::slot_from_text(c.text), c.slot) << c.text;
    EXPECT_EQ(launcher::other_slot(kMainSlot), kExSlot);
    EXPECT_EQ(launcher::other_slot(kExSlot), kMainSlot);
}

TEST(LauncherSlot, ThreeQuickDeathsOfANewSlotFallBack) {
    CrashLoopGuard g; /* nothing proven yet: the main slot counts as proven */
    int64_t t = 1000;
    for (int i = 1; i <= 2; ++i) {
        g.started(kExSlot, t);
        t += 59999;
        EXPECT_EQ(g.ended(t), "") << "death " << i;
        EXPECT_EQ(g.quick_deaths(), i);
    }
    g.started(kExSlot, t);
    EXPECT_EQ(g.ended(t + 10), kMainSlot);
    EXPECT_EQ(g.quick_deaths(), 0);
}

TEST(LauncherSlot, SlowDeathsProvenSlotsAndSwitchesResetTheCount) {
    CrashLoopGuard g;
    int64_t t = 0;
    g.started(kExSlot, t);
    EXPECT_EQ(g.ended(t += 100), "");
    g.started(kExSlot, t);
    EXPECT_EQ(g.ended(t += 60000), "") << "a run of a minute is no quick death";
    EXPECT_EQ(g.proven(), kExSlot) << "and proves the slot";

    /* The proven slot never falls back, however often it dies. */
    for (int i = 0; i < 5; ++i) {
        g.started(kExSlot, t);
        EXPECT_EQ(g.ended(t += 10), "");
    }

    /* A switch to the other slot puts that one on probation; proving while running is
     * reported once. */
    g.started(kMainSlot, t);
    EXPECT_EQ(g.ended(t += 10), "");
    g.started(kMainSlot, t);
    EXPECT_FALSE(g.check_proven(t + 59999));
    EXPECT_TRUE(g.check_proven(t + 60000));
    EXPECT_FALSE(g.check_proven(t + 70000));
    EXPECT_EQ(g.proven(), kMainSlot);
}

TEST(LauncherSlot, DeliberateEndsNeitherCountNorClear) {
    CrashLoopGuard g;
    int64_t t = 0;
    g.started(kExSlot, t);
    EXPECT_EQ(g.ended(t += 10, true), "");
    for (int i = 0; i < 5; ++i) { /* restarts and reboots of the new slot */
        g.started(kExSlot, t);
        EXPECT_EQ(g.ended(t += 10, false), "");
    }
    EXPECT_EQ(g.quick_deaths(), 1);
    g.started(kExSlot, t);
    EXPECT_EQ(g.ended(t += 10, true), "");
    g.started(kExSlot, t);
    EXPECT_EQ(g.ended(t += 10, true), kMainSlot);
}

TEST(LauncherSlot, DeathsOfTwoSlotsDoNotAddUp) {
    CrashLoopGuard g(kExSlot);
    int64_t t = 0;
    g.started(kMainSlot, t);
    EXPECT_EQ(g.ended(t += 5), "");
    g.started(kMainSlot, t);
    EXPECT_EQ(g.ended(t += 5), "");
    g.started(kExSlot, t); /* back on the proven slot */
    EXPECT_EQ(g.ended(t += 5), "");
    g.started(kMainSlot, t);
    EXPECT_EQ(g.ended(t += 5), "") << "count restarted after the switch";
    EXPECT_EQ(g.quick_deaths(), 1);
}

} // namespace
