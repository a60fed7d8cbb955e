/* The launcher's slot choice, its record of the proven library, and the crash-loop guard
 * stepped with explicit times. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "launcher/slot.h"
#include "support/sandbox.h"

namespace {

using launcher::CrashLoopGuard;
using launcher::ProvenLibrary;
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

/* Identities of slot files in these tests: main slot as installed, Ex slot as written. */
const ProvenLibrary kMainAsShipped{kMainSlot, "main-1"};
const std::string kEx1 = "ex-1", kMain2 = "main-2";

TEST(LauncherSlot, ThreeQuickDeathsOfANewSlotFallBack) {
    CrashLoopGuard g(kMainAsShipped);
    int64_t t = 1000;
    for (int i = 1; i <= 2; ++i) {
        g.started(kExSlot, kEx1, t);
        t += 59999;
        EXPECT_EQ(g.ended(t), "") << "death " << i;
        EXPECT_EQ(g.quick_deaths(), i);
    }
    g.started(kExSlot, kEx1, t);
    EXPECT_EQ(g.ended(t + 10), kMainSlot);
    EXPECT_EQ(g.quick_deaths(), 0);
}

TEST(LauncherSlot, SlowDeathsProvenSlotsAndSwitchesResetTheCount) {
    CrashLoopGuard g(kMainAsShipped);
    int64_t t = 0;
    g.started(kExSlot, kEx1, t);
    EXPECT_EQ(g.ended(t += 100), "");
    g.started(kExSlot, kEx1, t);
    EXPECT_EQ(g.ended(t += 60000), "") << "a run of a minute is no quick death";
    EXPECT_EQ(g.proven(), (ProvenLibrary{kExSlot, kEx1})) << "and proves the library";

    /* The proven library never falls back, however often it dies. */
    for (int i = 0; i < 5; ++i) {
        g.started(kExSlot, kEx1, t);
        EXPECT_EQ(g.ended(t += 10), "");
    }

    /* A switch to the other slot puts that one on probation; proving while running is
     * reported once. */
    g.started(kMainSlot, kMain2, t);
    EXPECT_EQ(g.ended(t += 10), "");
    g.started(kMainSlot, kMain2, t);
    EXPECT_FALSE(g.check_proven(t + 59999));
    EXPECT_TRUE(g.check_proven(t + 60000));
    EXPECT_FALSE(g.check_proven(t + 70000));
    EXPECT_EQ(g.proven(), (ProvenLibrary{kMainSlot, kMain2}));
}

/* A slot's name proves nothing: a library written into a slot that once proved itself is on
 * probation like any new one, and falls back to the other slot. */
TEST(LauncherSlot, NewLibraryInAOnceProvenSlotIsOnProbation) {
    struct Case {
        const char *what;
        ProvenLibrary proven;
        std::string slot, identity;
        const char *back;
    } cases[] = {
        {"the shipped main slot rewritten", kMainAsShipped, kMainSlot, kMain2, kExSlot},
        {"the proven Ex slot rewritten", {kExSlot, kEx1}, kExSlot, "ex-2", kMainSlot},
        {"the slot's file gone", {kExSlot, kEx1}, kExSlot, "", kMainSlot},
    };
    for (const Case &c : cases) {
        CrashLoopGuard g(c.proven);
        int64_t t = 0;
        for (int i = 1; i < CrashLoopGuard::kMaxQuickDeaths; ++i) {
            g.started(c.slot, c.identity, t);
            EXPECT_EQ(g.ended(t += 10), "") << c.what;
        }
        g.started(c.slot, c.identity, t);
        EXPECT_EQ(g.ended(t += 10), c.back) << c.what;

        /* the proven file itself, same slot, is never abandoned */
        CrashLoopGuard h(c.proven);
        for (int i = 0; i < 5; ++i) {
            h.started(c.proven.slot, c.proven.identity, t);
            EXPECT_EQ(h.ended(t += 10), "") << c.what;
        }
    }
}

TEST(LauncherSlot, DeliberateEndsNeitherCountNorClear) {
    CrashLoopGuard g(kMainAsShipped);
    int64_t t = 0;
    g.started(kExSlot, kEx1, t);
    EXPECT_EQ(g.ended(t += 10, true), "");
    for (int i = 0; i < 5; ++i) { /* restarts and reboots of the new slot */
        g.started(kExSlot, kEx1, t);
        EXPECT_EQ(g.ended(t += 10, false), "");
    }
    EXPECT_EQ(g.quick_deaths(), 1);
    g.started(kExSlot, kEx1, t);
    EXPECT_EQ(g.ended(t += 10, true), "");
    g.started(kExSlot, kEx1, t);
    EXPECT_EQ(g.ended(t += 10, true), kMainSlot);
}

TEST(LauncherSlot, DeathsOfTwoLibrariesDoNotAddUp) {
    CrashLoopGuard g({kExSlot, kEx1});
    int64_t t = 0;
    g.started(kMainSlot, kMain2, t);
    EXPECT_EQ(g.ended(t += 5), "");
    g.started(kMainSlot, kMain2, t);
    EXPECT_EQ(g.ended(t += 5), "");
    g.started(kExSlot, kEx1, t); /* back on the proven library */
    EXPECT_EQ(g.ended(t += 5), "");
    g.started(kMainSlot, kMain2, t);
    EXPECT_EQ(g.ended(t += 5), "") << "count restarted after the switch";
    EXPECT_EQ(g.quick_deaths(), 1);
    g.started(kMainSlot, "main-3", t); /* the slot rewritten again: another library */
    EXPECT_EQ(g.ended(t += 5), "");
    EXPECT_EQ(g.quick_deaths(), 1);
}

/* The record on disk: two lines; a first start or an older launcher's record of a slot name
 * takes the slot's file as it is now and asks to be stored; a rewrite changes the identity. */
TEST(LauncherSlot, ProvenRecordBelongsToTheFile) {
    iot_test::SandboxRoot root;
    root.write(kMainSlot, "library one");
    root.write(kExSlot, "library two");
    const std::string main_id = launcher::file_identity(kMainSlot);
    ASSERT_FALSE(main_id.empty());
    EXPECT_NE(launcher::file_identity(kExSlot), main_id);
    EXPECT_EQ(launcher::file_identity("/iot/lib/none.so"), "");

    bool complete = true;
    EXPECT_EQ(launcher::read_proven(&complete), (ProvenLibrary{kMainSlot, main_id})) << "nothing recorded";
    EXPECT_FALSE(complete);

    root.write(launcher::kProvenFile, kExSlot);
    EXPECT_EQ(launcher::read_proven(&complete), (ProvenLibrary{kExSlot, launcher::file_identity(kExSlot)}));
    EXPECT_FALSE(complete) << "a slot name alone";

    const ProvenLibrary stored{kExSlot, "1:2 3 4.000000005"};
    ASSERT_TRUE(launcher::write_file_atomic(launcher::kProvenFile, launcher::proven_to_text(stored)));
    EXPECT_EQ(launcher::read_proven(&complete), stored);
    EXPECT_TRUE(complete);

    /* a new library installed as the box does it: temporary file, rename */
    root.write("/iot/lib/libIotSvr.so.download", "library one");
    ASSERT_EQ(rename(root("/iot/lib/libIotSvr.so.download").c_str(), root(kMainSlot).c_str()), 0);
    EXPECT_NE(launcher::file_identity(kMainSlot), main_id) << "same bytes, but another file";
}

} // namespace
