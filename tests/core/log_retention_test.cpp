/* The retention sweep (with its date guard) and the free-space guard, on a real log area. */
#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "store_fixture.h"

namespace {

using store_test::kNow;

// Runs the log area's two cleaners against a sandbox filled with day directories: the daily sweep
// and the guard that frees space when the disk is nearly full. The fixture pins the clock to
// 2026-12-20 and puts `g_free` behind the free-space seam, so a test sets both the date and the
// free bytes. Each test lays out directories, calls the cleaner with stdout captured, then checks
// which names survived and what was printed. The seam, the call counter and the log level are
// process-wide, so SetUp and TearDown reset them around every test.
int64_t g_free = 0;
int64_t fake_free() { return g_free; }

class RetentionTest : public store_test::StoreTest {
protected:
    void SetUp() override {
        // The base goes first: it fixes the clock and time zone that `make_days` depends on.
        StoreTest::SetUp();
        iot_log::set_free_space_seam(fake_free);
        // The guard counts its calls across tests; without this reset the 61st call would come at
        // a different place depending on what ran before.
        iot_log::reset_disk_check();
    }
    void TearDown() override {
        iot_log::set_free_space_seam(nullptr);
        mLogInit(0, IOT_LOG_CONSOLE);
        StoreTest::TearDown();
    }
    /* Day directories for today and the `back` days before, each with one hour file. */
    void make_days(int back) {
        // `back` is inclusive: `make_days(2)` gives three directories, 20261220 down to 20261218.
        for (int d = 0; d <= back; ++d) {
            char dir[32];
            iot_get_day_dir(dir, d);
            root_.write(std::string(dir) + "/08.log", "x");
        }
    }
};

// Six days go in and four stay: today and the three before it (20261217). A directory is judged by
// its first eight characters, so 20261220-extra counts as today while notadate, which holds no
// date, is removed. Plain files stay whatever their name.
TEST_F(RetentionTest, SweepKeepsFourDaysAndPlainFiles) {
    make_days(5);
    root_.write("/iot/log/notadate/a.log", "x");
    root_.write("/iot/log/2026122", "short name, but a plain file");
    root_.write("/iot/log/iot_seg.txt", "crash");
    root_.write("/iot/log/20261220-extra/a.log", "first eight characters are today");
    mLogInit(0, IOT_LOG_CONSOLE);
    testing::internal::CaptureStdout();
    clean_dir_log();
    std::string out = testing::internal::GetCapturedStdout();
    for (const char *kept : {"20261220", "20261219", "20261218", "20261217", "20261220-extra",
                             "iot_seg.txt", "2026122"})
        EXPECT_TRUE(root_.exists(std::string("/iot/log/") + kept)) << kept;
    for (const char *gone : {"20261216", "20261215", "notadate"})
        EXPECT_FALSE(root_.exists(std::string("/iot/log/") + gone)) << gone;
    // A directory is emptied before it is removed, so the hour file and the directory each have
    // their own line.
    EXPECT_NE(out.find("*** remove:/iot/log/20261215/08.log\n"), std::string::npos) << out;
    EXPECT_NE(out.find("### remove:/iot/log/20261215\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" delete file: notadate\r\n"), std::string::npos) << out;
}

// The sweep refuses to run while the clock looks unset, since every age would then be wrong.
// 1616223269 is the first second that is accepted; one second less prints the error line and
// leaves the directory in place.
TEST_F(RetentionTest, SweepWaitsForASetClock) {
    struct Case { int64_t clock; bool sweeps; } cases[] = {
        {0, false}, {1616223268, false}, {1616223269, true}};
    for (const Case &c : cases) {
        set_clock(c.clock);
        root_.write("/iot/log/19991231/00.log", "old");
        testing::internal::CaptureStdout();
        clean_dir_log();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(root_.exists("/iot/log/19991231"), !c.sweeps) << c.clock;
        EXPECT_EQ(out == "clean_dir_log Date error return\n", !c.sweeps) << out;
    }
}

TEST_F(RetentionTest, MissingLogAreaIsReported) {
    // Both cleaners have to cope with an absent directory: they report it and do not create it.
    ASSERT_EQ(system(("rm -rf " + root_("/iot/log")).c_str()), 0);
    mLogInit(1, IOT_LOG_CONSOLE);
    testing::internal::CaptureStdout();
    clean_dir_log();
    force_clean_log();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("clean_dir_log/"), std::string::npos) << out;
    EXPECT_NE(out.find("--no dir /iot/log\n"), std::string::npos) << out;
    EXPECT_NE(out.find("force_clean_log entry ...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("force_clean_log/"), std::string::npos) << out;
    EXPECT_FALSE(root_.exists("/iot/log"));
}

// The two entry points share one counter: the skipped calls go through `check_root_disk` and the
// one that acts through `check_disk_statfs`.
TEST_F(RetentionTest, FreeSpaceGuardRemovesTheOldestDayEvery61stCall) {
    make_days(2); /* 20261220, 20261219, 20261218 */
    // One byte below the limit, 5242879 against 5242880, is already too little.
    g_free = iot_log::kMinFreeBytes - 1;
    testing::internal::CaptureStdout();
    for (int i = 0; i < iot_log::kDiskCheckSkips; ++i)
        check_root_disk();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(root_.exists("/iot/log/20261218"));

    testing::internal::CaptureStdout();
    check_disk_statfs();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(root_.exists("/iot/log/20261218"));
    EXPECT_TRUE(root_.exists("/iot/log/20261219"));
    EXPECT_TRUE(root_.exists("/iot/log/20261220"));
    EXPECT_NE(out.find("force_clean_log remove_id:/iot/log/20261218\n"), std::string::npos) << out;
    EXPECT_NE(out.find("+++ check_root_disk: 5242879 / 5242880\n"), std::string::npos) << out;

    /* Enough space: the next check removes nothing. */
    g_free = iot_log::kMinFreeBytes;
    testing::internal::CaptureStdout();
    // The `<=` makes one call more than the skips, so exactly one check falls due. Free space
    // equal to the limit is enough, so it prints its figures and removes nothing.
    for (int i = 0; i <= iot_log::kDiskCheckSkips; ++i)
        check_root_disk();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "+++ check_root_disk: 5242880 / 5242880\n");
    EXPECT_TRUE(root_.exists("/iot/log/20261219"));
}

// Each call takes one directory, in the order junk, 20261219, 20261220. The extra call at the end
// finds only the plain file and must leave it alone.
TEST_F(RetentionTest, EmergencyRemovalTakesTheSmallestNameFirst) {
    make_days(1);
    root_.write("/iot/log/junk/a.log", "x"); /* no digits: the smallest */
    root_.write("/iot/log/iot_seg.txt", "crash");
    testing::internal::CaptureStdout();
    force_clean_log();
    EXPECT_FALSE(root_.exists("/iot/log/junk"));
    force_clean_log();
    EXPECT_FALSE(root_.exists("/iot/log/20261219"));
    force_clean_log();
    force_clean_log();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(root_.exists("/iot/log/20261220"));
    EXPECT_TRUE(root_.exists("/iot/log/iot_seg.txt")) << "files are never taken";
}

TEST_F(RetentionTest, RemoveFilesReportsWhatItCannotRemove) {
    root_.write("/iot/log/d/a", "1");
    root_.write("/iot/log/d/sub/b", "2"); /* one level only: sub is not empty */
    testing::internal::CaptureStdout();
    // A failure on one entry does not stop the rest: `a` is deleted although `sub` cannot be, and
    // then removing `d` itself fails because it is not empty. A missing directory gives -1 too.
    EXPECT_EQ(remove_files("/iot/log", "d"), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(root_.exists("/iot/log/d/a"));
    EXPECT_NE(out.find("remove file:-1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("remove:-1\n"), std::string::npos) << out;
    testing::internal::CaptureStdout();
    EXPECT_EQ(remove_files("/iot/log", "missing"), -1);
    testing::internal::GetCapturedStdout();
}

// The fake free space is not installed here, so the figures are the real ones and only their
// relation can be tested.
TEST(LogSizes, RootFileSystemSizes) {
    iot_test::SandboxRoot root;
    int64_t free_bytes = get_free_size();
    EXPECT_GT(free_bytes, 0);
    EXPECT_GE(get_rom_size(), free_bytes);
}

} // namespace
