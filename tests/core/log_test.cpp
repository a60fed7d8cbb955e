/* Log families: levels, outputs, prefixes, hour files in day directories, hex dump layouts. */
#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "store_fixture.h"

namespace {

using store_test::kNow;

// Sends messages and hex dumps through the two log families, `mlog` with the IOT prefix and
// `zenta_log` with the SDK prefix, and compares the exact text that reaches the console or the
// hour files. `mLogInit` sets level and output for the first family and `iot_log_init` for the
// second, so tests that use both set both. These settings outlive a test, so TearDown puts them
// back before the sandbox goes. The file name comes from the fixture's fake clock: at its start
// value everything lands in 20261220/10.log, and moving the clock selects another file.
class LogTest : public store_test::StoreTest {
protected:
    void TearDown() override {
        mLogInit(0, IOT_LOG_CONSOLE);
        iot_log_init(0, IOT_LOG_OFF);
        StoreTest::TearDown();
    }
    // The defaults match `kNow`. Some tests call this before anything was written and rely on an
    // absent file giving text without the message.
    std::string hour_file(const char *day = "20261220", const char *hour = "10") const {
        return root_.read(std::string("/iot/log/") + day + "/" + hour + ".log");
    }
};

// A message passes when its level is not above the family's: level 2 is refused at family level 1,
// level 1 is accepted. `mlog` returns whether it wrote, while `zenta_log` returns 0 in either
// case, so its effect can only be seen in the output.
TEST_F(LogTest, LevelsAndOutputsDecideWhatIsWritten) {
    struct Case {
        unsigned family_level;
        int output;
        unsigned message_level;
        int written;
    } cases[] = {
        {1, IOT_LOG_FILE, 2, 0}, {1, IOT_LOG_FILE, 1, 1},  {0, IOT_LOG_FILE, 0, 1},
        {0, IOT_LOG_OFF, 0, 0},  {2, IOT_LOG_CONSOLE, 2, 1}, {9, IOT_LOG_FILE, 5, 1},
        {2, 7, 3, 0},            {2, 7, 0, 1}, /* any other output value is the console */
    };
    for (const Case &c : cases) {
        // The cases share one hour file and messages are appended, so text left by an earlier case
        // would count as a hit.
        unlink(root_("/iot/log/20261220/10.log").c_str());
        mLogInit(c.family_level, c.output);
        iot_log_init(c.family_level, c.output);
        testing::internal::CaptureStdout();
        EXPECT_EQ(mlog(c.message_level, "app\n"), c.written) << c.family_level << "/" << c.message_level;
        EXPECT_EQ(zenta_log(c.message_level, "sdk\n"), 0);
        std::string console = testing::internal::GetCapturedStdout();
        const bool file = c.output == IOT_LOG_FILE && c.written;
        const bool shown = c.output != IOT_LOG_FILE && c.output != IOT_LOG_OFF && c.written;
        EXPECT_EQ(hour_file().find("app\n") != std::string::npos, file);
        EXPECT_EQ(hour_file().find("sdk\n") != std::string::npos, file);
        EXPECT_EQ(console.find("app\n") != std::string::npos, shown) << console;
        EXPECT_EQ(console.find("sdk\n") != std::string::npos, shown) << console;
    }
}

// Only levels 0 to 2 have a name in the prefix; from 3 up it is the bare family name. No line end
// is added: the SDK message has none and the output stops right after `z`.
TEST_F(LogTest, PrefixesCarryLevelAndEpochSeconds) {
    mLogInit(9, IOT_LOG_CONSOLE);
    iot_log_init(9, IOT_LOG_CONSOLE);
    const std::string t = std::to_string(kNow);
    struct Case { unsigned level; const char *app, *sdk; } cases[] = {
        {0, "IOT-ERROR-", "SDK-ERROR-"}, {1, "IOT-DEBUG-", "SDK-DEBUG-"},
        {2, "IOT-TRACE-", "SDK-TRACE-"}, {3, "IOT-", "SDK-"}, {8, "IOT-", "SDK-"}};
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        mlog(c.level, "x=%d\n", 42);
        zenta_log(c.level, "y=%s", "z");
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string(c.app) + t + "- x=42\n" + c.sdk + t + "- y=z");
    }
}

// Both families append to the same hour file, and its directory is created by the first message.
// In files the prefix is followed by two spaces, on the console by one.
TEST_F(LogTest, FileMessagesGoToHourFilesInDayDirectories) {
    mLogInit(3, IOT_LOG_FILE);
    iot_log_init(3, IOT_LOG_FILE);
    ASSERT_FALSE(root_.exists("/iot/log/20261220"));
    EXPECT_EQ(mlog(0, "first %s\n", "line"), 1);
    zenta_log(2, "second");
    set_clock(kNow + 3600); /* 11:30 */
    mlog(1, "next hour\n");
    // 10:30 plus 14 hours crosses midnight, so both the directory and the hour change, to
    // 20261221/00.log.
    set_clock(kNow + 14 * 3600); /* 00:30 the next day */
    mlog(3, "next day\n");
    const std::string t = std::to_string(kNow);
    EXPECT_EQ(hour_file(), "IOT-ERROR-" + t + "-  first line\nSDK-TRACE-" + t + "-  second");
    EXPECT_EQ(hour_file("20261220", "11"), "IOT-DEBUG-" + std::to_string(kNow + 3600) + "-  next hour\n");
    EXPECT_EQ(hour_file("20261221", "00"), "IOT-" + std::to_string(kNow + 14 * 3600) + "-  next day\n");

    /* A message that cannot be stored is dropped: the day directory is a file here. */
    set_clock(kNow + 2 * 86400);
    root_.write("/iot/log/20261222", "in the way");
    EXPECT_EQ(mlog(0, "lost\n"), 0);
}

// The cut is not an error: `mlog` still returns 1. The stored line, prefix included, stays under
// 4096 bytes.
TEST_F(LogTest, LongMessagesAreCut) {
    mLogInit(2, IOT_LOG_FILE);
    std::string big(10000, 'q');
    EXPECT_EQ(mlog(0, "%s", big.c_str()), 1);
    std::string text = hour_file();
    EXPECT_GT(text.size(), 4000u);
    EXPECT_LT(text.size(), 4096u);
}

// Not built on the fixture, so it installs the fake clock and UTC itself and takes the clock away
// at the end, or later tests would keep the fixed date.
TEST(LogDays, DayDirectoriesAndDates) {
    store_test::fake_now_ms() = kNow * 1000;
    IotClockSeam seam{store_test::fake_realtime, nullptr, nullptr};
    iot_clock_set_seam(&seam);
    setenv("TZ", "UTC0", 1);
    tzset();
    struct Case { int days; const char *dir; } cases[] = {
        {0, "/iot/log/20261220"}, {3, "/iot/log/20261217"}, {20, "/iot/log/20261130"},
        {365, "/iot/log/20251220"}};
    for (const Case &c : cases) {
        char buf[32];
        // The result is the length written: 9 characters of /iot/log/ plus 8 of date. The same 9
        // is the offset at which the plain date starts in the expected path.
        EXPECT_EQ(iot_get_day_dir(buf, c.days), 17);
        EXPECT_STREQ(buf, c.dir);
        EXPECT_EQ(get_day_dir(buf, c.days), 17);
        EXPECT_STREQ(buf, c.dir);
        EXPECT_EQ(iot_get_day_date(buf, c.days), 8);
        EXPECT_STREQ(buf, c.dir + 9);
    }
    iot_clock_set_seam(nullptr);
}

TEST_F(LogTest, MkdirsCreatesTheWholePath) {
    EXPECT_EQ(iot_mkdirs("/iot/log/a/b/c"), 0);
    EXPECT_TRUE(root_.exists("/iot/log/a/b/c"));
    EXPECT_EQ(mkdirs("/iot/log/a/b/c"), 0) << "existing directories are fine";
    root_.write("/iot/log/file", "x");
    // A plain file in the middle of the path cannot be passed through, so the call fails, as it
    // does for a 600-character name and for null.
    EXPECT_EQ(mkdirs("/iot/log/file/sub"), -1);
    EXPECT_EQ(mkdirs(("/iot/log/" + std::string(600, 'd')).c_str()), -1);
    EXPECT_EQ(mkdirs(nullptr), -1);
}

// Byte i has the value i, so a dump shows its own offsets. The first byte is zero, so callers pass
// the length separately.
std::string bytes(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (char)i;
    return s;
}

// Files and console use different layouts: a rule of 31 dashes against 35, and three spaces
// against four between the eighth and ninth byte.
const std::string kRule31 = "-------------------------------\r\n";
const std::string kRule35 = "-----------------------------------\r\n";
const std::string kBody20File =
    "00 01 02 03 04 05 06 07   08 09 0a 0b 0c 0d 0e 0f \r\n10 11 12 13 \r\n";
const std::string kBody20Console =
    "00 01 02 03 04 05 06 07    08 09 0a 0b 0c 0d 0e 0f \r\n10 11 12 13 \r\n";

TEST_F(LogTest, HexDumpsToFiles) {
    mLogInit(2, IOT_LOG_FILE);
    iot_log_init(2, IOT_LOG_FILE);
    mlogHex(1, bytes(20).data(), 20);
    EXPECT_EQ(hour_file(), kRule31 + kBody20File + kRule31);
    unlink(root_("/iot/log/20261220/10.log").c_str());
    zenta_logHex(2, bytes(16).data(), 16);
    // A full row ends its own line and the dump then ends the line once more, so 16 bytes leave a
    // blank line before the closing rule; 20 bytes end in a partial row and do not.
    EXPECT_EQ(hour_file(), kRule31 + "00 01 02 03 04 05 06 07   08 09 0a 0b 0c 0d 0e 0f \r\n\r\n" + kRule31);
    mlogHex(3, bytes(4).data(), 4);
    EXPECT_EQ(hour_file().find("00 01 02 03 \r\n"), std::string::npos) << "above the level";
}

TEST_F(LogTest, HexDumpsToTheConsole) {
    mLogInit(2, IOT_LOG_CONSOLE);
    iot_log_init(2, IOT_LOG_CONSOLE);
    const std::string t = std::to_string((unsigned)kNow);
    struct Case {
        const char *name;
        // The lambdas capture nothing, so they convert to plain function pointers and one table
        // can drive four functions with different parameters.
        void (*dump)(const std::string &);
        std::string expect;
    } cases[] = {
        {"mlogHex", [](const std::string &d) { mlogHex(0, d.data(), (int)d.size()); },
         kRule35 + kBody20Console + kRule35},
        {"zenta_logHex", [](const std::string &d) { zenta_logHex(0, d.data(), (int)d.size()); },
         "\r\n-----------------------------------\r" + kBody20Console + kRule35},
        {"dhex", [](const std::string &d) { dhex("frame", d.data(), (int)d.size()); },
         "\r\n-[" + t + "]----------frame------------------------\r\n" + kBody20Console + kRule35},
        {"display_hex", [](const std::string &d) { display_hex("frame", d.data(), (int)d.size()); },
         "\r\n-----------frame------------------------\r\n" + kBody20Console + kRule35},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        c.dump(bytes(20));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expect) << c.name;
    }
    testing::internal::CaptureStdout();
    // With length 0 the data is not needed: null is accepted and only the header and the closing
    // rule appear.
    dhex("empty", nullptr, 0);
    display_hex("empty", "", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\r\n-[" + t + "]----------empty------------------------\r\n" + kRule35 +
                  "\r\n-----------empty------------------------\r\n" + kRule35);
}

TEST_F(LogTest, ConsoleLinesCarryATimeStamp) {
    // Set directly because `set_clock` takes whole seconds and the .250 has to show up in the
    // stamp. `dmsg` puts a dash after it, `display_msg` a colon.
    store_test::fake_now_ms() = kNow * 1000 + 250;
    testing::internal::CaptureStdout();
    dmsg("value %d\n", 3);
    display_msg("done");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "12/20 10:30:00.250- value 3\n12/20 10:30:00.250: done");
}

} // namespace
