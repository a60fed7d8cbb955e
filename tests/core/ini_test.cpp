/* The INI layer: line scanner, lookup and update rules, atomic rewrite, concurrent access. */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/ini.h"
#include "full_disk.h"
#include "store_fixture.h"

namespace {

using store_test::StoreTest;

TEST(IniGetLine, ClassifiesLinesAndFindsContent) {
    // content_end is an offset in the raw line, not the length of content. For "  Key = v  # note"
    // the content starts at 2 and is 7 characters long, so it ends at 9; the blanks and the
    // comment behind it are left out.
    struct Case {
        const char *line;
        int cls;
        const char *content;
        int content_end;
    } cases[] = {
        {"key=value", INI_LINE_KEY, "key=value", 9},
        {"  Key = v  # note", INI_LINE_KEY, "Key = v", 9},
        {"", INI_LINE_EMPTY, "", 0},
        {"   ; only a comment", INI_LINE_EMPTY, "", 0},
        {" \t ", INI_LINE_EMPTY, "", 0},
        {"[IotCfg]", INI_LINE_SECTION, "[IotCfg]", 8},
        {" [ IotCfg ]  ;x", INI_LINE_SECTION, "[ IotCfg ]", 11},
        {"no equals sign", INI_LINE_OTHER, "no equals sign", 14},
        {"k=\"a#b\" # real", INI_LINE_KEY, "k=\"a#b\"", 7},
        {"k='a;b';c", INI_LINE_KEY, "k='a;b'", 7},
        {"k=\"it's\"#c", INI_LINE_KEY, "k=\"it's\"", 8},
        {"\"q\"=1", INI_LINE_KEY, "q\"=1", 5},  /* quotes never begin the content */
        {"[a=b]", INI_LINE_SECTION, "[a=b]", 5},
    };
    for (const Case &c : cases) {
        char content[INI_LINE_MAX + 1];
        int content_end = -1, line_end = -1, next = -1;
        const int len = (int)strlen(c.line);
        EXPECT_EQ(GetLine(c.line, len, content, &content_end, &line_end, &next), c.cls) << c.line;
        EXPECT_STREQ(content, c.content) << c.line;
        EXPECT_EQ(content_end, c.content_end) << c.line;
        EXPECT_EQ(line_end, len) << c.line;
        EXPECT_EQ(next, len) << c.line;
    }
}

TEST(IniGetLine, LongContentIsIgnoredAndTerminatorsEndLines) {
    char content[INI_LINE_MAX + 1];
    int ce, le, next;
    std::string at_limit = "k=" + std::string(61, 'x'); /* 63 characters */
    EXPECT_EQ(GetLine(at_limit.c_str(), (int)at_limit.size(), content, &ce, &le, &next), INI_LINE_KEY);
    EXPECT_EQ(std::string(content), at_limit);
    // One character more turns the line into INI_LINE_OTHER instead of a cut key, which is why
    // lookups do not see long lines.
    std::string too_long = at_limit + "y"; /* 64 */
    EXPECT_EQ(GetLine(too_long.c_str(), (int)too_long.size(), content, &ce, &le, &next), INI_LINE_OTHER);

    /* CR LF gives an empty line between the two; a zero byte ends a line too. */
    const char buf[] = "a=1\r\nb=2\0c=3";
    // The embedded zero stays in the buffer and only the literal's own final zero is dropped,
    // which makes 12 bytes.
    const int len = sizeof buf - 1;
    EXPECT_EQ(GetLine(buf, len, content, &ce, &le, &next), INI_LINE_KEY);
    // The line ends at the CR at offset 3, and next steps over that one byte to the LF at 4. The
    // LF then forms an empty line of its own, so the following line starts at 5.
    EXPECT_EQ(le, 3);
    EXPECT_EQ(next, 4);
    EXPECT_EQ(GetLine(buf + 4, len - 4, content, &ce, &le, &next), INI_LINE_EMPTY);
    EXPECT_EQ(next, 1);
    EXPECT_EQ(GetLine(buf + 5, len - 5, content, &ce, &le, &next), INI_LINE_KEY);
    EXPECT_STREQ(content, "b=2");
    EXPECT_EQ(next, 4);
    EXPECT_EQ(GetLine(buf + 9, len - 9, content, &ce, &le, &next), INI_LINE_KEY);
    EXPECT_STREQ(content, "c=3");
}

TEST(IniStrings, CompareIgnoringCaseAndStrip) {
    EXPECT_EQ(StriCmp("WorkingMode", "workingmode"), 0);
    EXPECT_LT(StriCmp("abc", "abd"), 0);
    EXPECT_EQ(StriCmp("b", "A"), 1);
    // '[' and '{' are 32 apart, the same distance as upper and lower case letters, so folding by
    // that bit alone would make them equal.
    EXPECT_EQ(StriCmp("a[", "A{"), '[' - '{'); /* only letters fold */
    char s[] = " \t value with blank \v\f ";
    EXPECT_STREQ(StrStrip(s), "value with blank");
    char empty[] = "   ";
    EXPECT_STREQ(StrStrip(empty), "");
}

// Input for the lookup test. It holds a key ahead of the first header, WorkingMode in two
// sections, a pair of quotes that do not match, an empty value, and a second header that differs
// from [IotCfg] in case alone.
constexpr const char *kGrammarFile =
    "; top comment\n"
    "top=1\n"
    "[Other]\n"
    "WorkingMode=5\n"
    "[IotCfg]\n"
    "reportinginterval=30\n"
    "WorkingMode = 1 ; in service\n"
    "Quoted=\"host one\"\n"
    "Single='x'\n"
    "Mixed=\"y'\n"
    "GPSInterval=\n"
    "  Spaced   =   7   \n"
    "Hex=0x1f\n"
    "Oct=010\n"
    "[iotcfg]\n"
    "LateKey=9\n";

TEST_F(StoreTest, LookupFollowsTheGrammar) {
    load_ini(kGrammarFile);
    struct Case {
        const char *section, *key;
        int found;
        const char *value; /* iniGetString's result */
    } cases[] = {
        {"IotCfg", "ReportingInterval", 1, "30"},
        {"IOTCFG", "workingmode", 1, "1"},
        {"Other", "WorkingMode", 1, "5"},
        {"IotCfg", "Quoted", 1, "host one"},
        {"IotCfg", "Single", 1, "x"},
        {"IotCfg", "Mixed", 1, "\"y'"},
        {"IotCfg", "GPSInterval", 0, "fb"},
        {"IotCfg", "Spaced", 1, "7"},
        {"IotCfg", "LateKey", 0, "fb"}, /* behind a repeated header */
        {"IotCfg", "Missing", 0, "fb"},
        {"Nowhere", "top", 0, "fb"},
        {nullptr, "top", 1, "1"},
        {nullptr, "WorkingMode", 0, "fb"}, /* a null section ends at the first header */
    };
    for (const Case &c : cases) {
        char out[64];
        EXPECT_EQ(iniGetString(c.section, c.key, out, sizeof out, "fb"), c.found) << c.key;
        EXPECT_STREQ(out, c.value) << c.key;
    }
    char out[64];
    EXPECT_EQ(iniGetValue("IotCfg", "Quoted", out, sizeof out, nullptr), 1);
    EXPECT_STREQ(out, "\"host one\"") << "the plain lookup keeps quotes";
    // The size counts the terminator, so 4 bytes take three characters, the opening quote among
    // them. A cut value still counts as found.
    EXPECT_EQ(iniGetValue("IotCfg", "Quoted", out, 4, nullptr), 1);
    EXPECT_STREQ(out, "\"ho");
    EXPECT_EQ(iniGetValue("IotCfg", "Missing", out, sizeof out, nullptr), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(iniGetValue("IotCfg", "Missing", out, 3, "fallback"), 0);
    EXPECT_STREQ(out, "fa");
    // Without an output buffer the call is a plain test for the key.
    EXPECT_EQ(iniGetValue("IotCfg", "Single", nullptr, 0, nullptr), 1);
    EXPECT_EQ(iniGetValue("IotCfg", nullptr, out, sizeof out, "fb"), 0);
    EXPECT_STREQ(out, "");

    // The prefix picks the base as in C: 0x1f is 31 and 010 is 8, not ten. An empty value yields
    // the default.
    EXPECT_EQ(iniGetInt("IotCfg", "Hex", -1), 31);
    EXPECT_EQ(iniGetInt("IotCfg", "Oct", -1), 8);
    EXPECT_EQ(iniGetInt("IotCfg", "ReportingInterval", -1), 30);
    EXPECT_EQ(iniGetInt("IotCfg", "GPSInterval", -1), -1);

    // With nothing loaded the fallback is ignored too and out becomes empty, unlike a missing key
    // in a loaded file, which copies the fallback.
    iniFileFree();
    EXPECT_EQ(iniGetValue("IotCfg", "ReportingInterval", out, sizeof out, "fb"), 0);
    EXPECT_STREQ(out, "");
}

TEST_F(StoreTest, LoadPrintsItsOutcome) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(iniFileLoad("iot/conf/none.ini"), 0);
    root_.write("/iot/conf/iot.ini", "[IotCfg]\nA=1\n");
    EXPECT_EQ(iniFileLoad("iot/conf/iot.ini"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " no_ini_file  ini_file_len: 13\n");
}

TEST_F(StoreTest, UpdatesRewriteTheFileByTheRules) {
    // An update replaces the text from the start of the line to the end of what GetLine reports as
    // content, and keeps what follows. In "WorkingMode = 1 ; in service" the first 15 characters
    // become "WorkingMode=10" and " ; in service" stays. A key added to an existing section is
    // written as "New=5", one that comes with a new section as "K = v".
    struct Case {
        const char *name;
        const char *before;
        const char *section, *key, *value;
        int result;
        const char *after;
    } cases[] = {
        {"caller's spelling replaces the line", "[IotCfg]\nreportinginterval=30\n", "IotCfg",
         "ReportingInterval", "45", 1, "[IotCfg]\nReportingInterval=45\n"},
        {"a trailing comment and its blank stay", "[IotCfg]\nWorkingMode = 1 ; in service\nX=1\n",
         "IotCfg", "WorkingMode", "10", 1, "[IotCfg]\nWorkingMode=10 ; in service\nX=1\n"},
        {"leading blanks go, the rest of the line stays", "[IotCfg]\n  Spaced = 7  \n", "IotCfg",
         "Spaced", "8", 1, "[IotCfg]\nSpaced=8  \n"},
        {"CR LF lines keep their terminator", "[IotCfg]\r\nA=1\r\nB=2\r\n", "IotCfg", "A", "3", 1,
         "[IotCfg]\r\nA=3\r\nB=2\r\n"},
        {"a new key goes after the section's last key", "[IotCfg]\nA=1\n\n; tail\n[Next]\nB=2\n",
         "IotCfg", "New", "5", 1, "[IotCfg]\nA=1\nNew=5\n\n; tail\n[Next]\nB=2\n"},
        {"a new key after an unterminated last line", "[IotCfg]\nA=1", "IotCfg", "New", "2", 1,
         "[IotCfg]\nA=1\nNew=2\n"},
        {"a new key in an empty section", "[IotCfg]\n[Next]\n", "IotCfg", "New", "2", 1,
         "[IotCfg]\nNew=2\n[Next]\n"},
        {"a missing section is appended", "[Other]\nx=1\n", "IotCfg", "K", "v", 1,
         "[Other]\nx=1\n\n[IotCfg]\nK = v\n"},
        {"only the first of repeated sections is written", "[IotCfg]\nA=1\n[Other]\n[IotCfg]\nB=2\n",
         "IotCfg", "B", "3", 1, "[IotCfg]\nA=1\nB=3\n[Other]\n[IotCfg]\nB=2\n"},
        {"a null value deletes the whole line", "[IotCfg]\nA=1 ;c\nB=2\n", "IotCfg", "a", nullptr, 1,
         "[IotCfg]\nB=2\n"},
        {"deleting a missing key changes nothing", "[IotCfg]\nA=1\n", "IotCfg", "B", nullptr, 0,
         "[IotCfg]\nA=1\n"},
        {"an empty value is replaced", "[IotCfg]\nGPSInterval=\n", "IotCfg", "GPSInterval", "12", 1,
         "[IotCfg]\nGPSInterval=12\n"},
        {"a value with a line end is refused", "[IotCfg]\nA=1\n", "IotCfg", "A", "1\nWorkingMode=1", 0,
         "[IotCfg]\nA=1\n"},
    };
    for (const Case &c : cases) {
        load_ini(c.before);
        EXPECT_EQ(iniSetString(c.section, c.key, c.value), c.result) << c.name;
        EXPECT_EQ(ini(), c.after) << c.name;
    }
}

TEST_F(StoreTest, LongKeyLineIsInvisibleAndGetsAShortTwin) {
    // 8 and 60 characters make 68, past the limit of 63, so the scanner does not report this line
    // as a key.
    const std::string long_line = "LongKey=" + std::string(60, 'x');
    load_ini("[IotCfg]\nA=1\n" + long_line + "\n");
    char out[64];
    EXPECT_EQ(iniGetValue("IotCfg", "LongKey", out, sizeof out, nullptr), 0);
    EXPECT_EQ(iniSetString("IotCfg", "LongKey", "short"), 1);
    // The update cannot see the long line either, so it adds a new key after A, the last key it
    // does see.
    EXPECT_EQ(ini(), "[IotCfg]\nA=1\nLongKey=short\n" + long_line + "\n");
    EXPECT_EQ(iniGetValue("IotCfg", "LongKey", out, sizeof out, nullptr), 1);
    EXPECT_STREQ(out, "short");

    /* A new line the scanner could not read back is refused (63 characters fit). */
    load_ini("[IotCfg]\nA=1\n");
    // "A=" and 61 characters make 63. The new section below spends 4 on "B = ", so 59 is its
    // longest value.
    EXPECT_EQ(iniSetString("IotCfg", "A", std::string(61, 'v').c_str()), 1);
    EXPECT_EQ(iniSetString("IotCfg", "A", std::string(62, 'v').c_str()), 0);
    EXPECT_EQ(ini(), "[IotCfg]\nA=" + std::string(61, 'v') + "\n");
    EXPECT_EQ(iniSetString("Fresh", "B", std::string(59, 'v').c_str()), 1) << "\"B = v\" fits";
    load_ini("[IotCfg]\n");
    EXPECT_EQ(iniSetString("Fresh", "B", std::string(60, 'v').c_str()), 0);
}

TEST_F(StoreTest, UpdatesThatWouldNotReadBackAreRefused) {
    // The trailing comment matters to the lone quote case: written as A=it's ; note, the quote
    // would open a quoted stretch and take the comment into the value.
    const std::string before = "[IotCfg]\nA=1 ; note\n";
    struct Case {
        const char *name;
        std::string section, key, value;
    } cases[] = {
        {"new section header past the line limit", std::string(62, 's'), "K", "v"},
        {"new section name with edge blanks", " Padded ", "K", "v"},
        {"new section name with a comment character", "Sec#1", "K", "v"},
        {"value cut by a comment character", "IotCfg", "A", "p#ss"},
        {"value cut by a semicolon", "IotCfg", "B", "a;b"},
        {"value with a trailing blank", "IotCfg", "A", "pw "},
        {"value with a leading blank", "IotCfg", "B", " pw"},
        {"value whose lone quote swallows the old comment", "IotCfg", "A", "it's"},
        {"key with an equals sign", "IotCfg", "K=J", "v"},
    };
    for (const Case &c : cases) {
        load_ini(before);
        // A second round catches an update that reports failure but still appends something, for
        // instance a header the reader cannot see and would add again.
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(iniSetString(c.section.c_str(), c.key.c_str(), c.value.c_str()), 0) << c.name;
        EXPECT_EQ(ini(), before) << c.name << ": the file neither changes nor grows";
    }
    /* The longest header the reader still sees is accepted and read back. */
    load_ini(before);
    const std::string longest(61, 's');
    EXPECT_EQ(iniSetString(longest.c_str(), "K", "v"), 1);
    char out[64];
    EXPECT_EQ(iniGetValue(longest.c_str(), "K", out, sizeof out, nullptr), 1);
    EXPECT_STREQ(out, "v");
}

TEST_F(StoreTest, QuotedValuesReadBackWhole) {
    // Quotes are put around a value only when it holds a comment character, a quote or blanks at
    // its edges. Double quotes come first, and single ones serve a value that contains double
    // quotes.
    struct Case {
        const char *value, *file_form;
    } cases[] = {
        {"plain", "plain"},
        {"p#ss;word", "\"p#ss;word\""},
        {" edges ", "\" edges \""},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"'quoted'", "\"'quoted'\""},
        {"", ""},
    };
    for (const Case &c : cases) {
        char form[64];
        ASSERT_EQ(iniQuoteValue(c.value, form, sizeof form), 1) << c.value;
        EXPECT_STREQ(form, c.file_form);
        load_ini("[IotCfg]\nK=old ; note\n");
        ASSERT_EQ(iniSetString("IotCfg", "K", form), 1) << c.value;
        char out[64];
        // An empty value is written as "K=" and reads back as not found, so iniGetString hands out
        // the fallback.
        EXPECT_EQ(iniGetString("IotCfg", "K", out, sizeof out, "fallback"), c.value[0] ? 1 : 0) << c.value;
        EXPECT_STREQ(out, c.value[0] ? c.value : "fallback");
    }
    char wide[64], form[8];
    EXPECT_EQ(iniQuoteValue("both ' and \"", wide, sizeof wide), 0) << "no pair of quotes holds it";
    // Seven characters and the terminator fill the 8 bytes exactly.
    EXPECT_EQ(iniQuoteValue("1234567", form, sizeof form), 1);
    EXPECT_EQ(iniQuoteValue("12345#7", form, sizeof form), 0) << "quoted it needs 10 bytes";
}

TEST_F(StoreTest, SeveralKeysAreWrittenTogetherOrNotAtAll) {
    const std::string before = "[IotCfg]\nA=1\nB=2\n";
    load_ini(before);
    const char *keys[] = {"A", "B", "C"};
    // The last value is the bad one, so a routine that wrote key by key would already have changed
    // A and B.
    const char *refused[] = {"10", "20", "3#0"};
    EXPECT_EQ(iniSetStrings("IotCfg", keys, refused, 3), 0);
    EXPECT_EQ(ini(), before) << "one refused value keeps every other one out as well";
    const char *values[] = {"10", "20", "30"};
    EXPECT_EQ(iniSetStrings("IotCfg", keys, values, 3), 1);
    EXPECT_EQ(ini(), "[IotCfg]\nA=10\nB=20\nC=30\n");
    EXPECT_EQ(iniGetInt("IotCfg", "C", 0), 30);
    EXPECT_EQ(iniSetStrings("IotCfg", keys, values, 0), 0);
}

TEST_F(StoreTest, UpdateReloadsAndFormatsNumbers) {
    load_ini("[IotCfg]\nA=1\n");
    // The prefix written for base 8 and 16 is what lets iniGetInt find the same number again: 8 in
    // base 8 goes out as 010, and without the leading 0 it would read back as ten. Base 0 is
    // written as decimal.
    struct Case { int number, base; const char *text; } cases[] = {
        {8, 8, "010"}, {31, 16, "0x1f"}, {31, 10, "31"}, {-5, 0, "-5"}};
    for (const Case &c : cases) {
        ASSERT_EQ(iniSetInt("IotCfg", "A", c.number, c.base), 1);
        char out[64];
        ASSERT_EQ(iniGetValue("IotCfg", "A", out, sizeof out, nullptr), 1);
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(iniGetInt("IotCfg", "A", 0), c.number);
    }
}

TEST_F(StoreTest, NothingLoadedNeverCreatesTheFile) {
    // With no file there is nothing loaded, and the update must refuse instead of creating one
    // with a single key.
    unlink(root_("/iot/conf/iot.ini").c_str());
    EXPECT_EQ(iniFileLoad("iot/conf/iot.ini"), 0);
    EXPECT_EQ(iniSetString("IotCfg", "A", "1"), 0);
    EXPECT_FALSE(root_.exists("/iot/conf/iot.ini"));
}

TEST_F(StoreTest, FailedRewriteKeepsFileAndCopy) {
    // Mounted ahead of load_ini, since the mount would cover an INI file written before it.
    store_test::FullDisk disk(root_("/iot/conf"));
    ASSERT_TRUE(disk.ok()) << "cannot mount a tmpfs here";
    load_ini("[IotCfg]\nWorkingMode=10\n");
    disk.fill();
    EXPECT_EQ(iniSetString("IotCfg", "WorkingMode", "1"), 0);
    EXPECT_EQ(ini(), "[IotCfg]\nWorkingMode=10\n");
    // The loaded copy has to stay at 10 as well; a copy changed ahead of the write would answer 1
    // here.
    EXPECT_EQ(iniGetInt("IotCfg", "WorkingMode", 0), 10);
    disk.make_room();
    EXPECT_EQ(iniSetString("IotCfg", "WorkingMode", "1"), 1);
    EXPECT_EQ(ini(), "[IotCfg]\nWorkingMode=1\n");
    EXPECT_EQ(iniGetInt("IotCfg", "WorkingMode", 0), 1);
}

TEST_F(StoreTest, ConcurrentReadersAndWritersSeeWholeFiles) {
    load_ini("[IotCfg]\nWorkingMode=1\n");
    constexpr int kWriters = 3, kRounds = 20;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([w] {
            // Each thread owns one key, so its last value must survive. Two updates that both
            // start from the same old text could lose a key or a round, which the final check for
            // kRounds would show.
            const std::string key = "Key" + std::to_string(w);
            for (int i = 1; i <= kRounds; ++i)
                iniSetInt("IotCfg", key.c_str(), i, 10);
        });
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    // The reader asks for a key that no writer touches. The default -1 would mean it met a copy
    // that was freed or half replaced.
    std::thread reader([&] {
        while (!stop.load())
            if (iniGetInt("IotCfg", "WorkingMode", -1) != 1)
                bad.fetch_add(1);
    });
    for (auto &t : threads)
        t.join();
    stop.store(true);
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(iniGetInt("IotCfg", ("Key" + std::to_string(w)).c_str(), 0), kRounds);
}

} // namespace
