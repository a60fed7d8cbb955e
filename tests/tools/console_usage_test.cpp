/* The cloud console refuses wrong usage before connecting, with one line saying what is wrong. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console_identity.h"
#include "console_options.h"
#include "support/sandbox.h"

namespace {

// Runs the parser as main would, with the program name put in front as argv[0]. The result is the
// parser's message: empty for a good line, "help" for --help. Without o the parsed options are
// thrown away.
std::string parse(std::vector<const char *> args, console::Options *o = nullptr) {
    console::Options local;
    std::vector<std::string> words;
    args.insert(args.begin(), "iot-cloud");
    return console::parse_command_line(int(args.size()), args.data(), o ? o : &local, &words);
}

// A command line without the program name, and the whole message it must give.
struct Wrong {
    std::vector<const char *> args;
    const char *message;
};

TEST(ConsoleUsage, WrongUsageSaysWhatIsWrong) {
    const Wrong cases[] = {
        {{"frobnicate"}, "unknown verb \"frobnicate\""},
        {{}, "no verb given"},
        {{"light", "maybe"}, "light takes on or off, not \"maybe\""},
        {{"light"}, "light takes on or off"},
        {{"power", "on", "off"}, "power takes on or off, not \"on\""},
        {{"diagnose", "xyz0"}, "diagnose takes hex digits 0-9 a-f, not \"xyz0\""},
        {{"diagnose", "abc"}, "diagnose takes pairs of hex digits; \"abc\" has an odd length"},
        {{"servers", "nonsense"}, "servers takes HOST:PORT[,USER,PASS] with a port 1..65535, not \"nonsense\""},
        {{"servers", ":1884"}, "servers takes HOST:PORT[,USER,PASS] with a port 1..65535, not \":1884\""},
        {{"servers", "h:70000"}, "servers takes HOST:PORT[,USER,PASS] with a port 1..65535, not \"h:70000\""},
        {{"servers", "h:1884,user"}, "servers takes both USER and PASS after the port, not \"h:1884,user\""},
        {{"interval", "300"}, "interval takes a number of seconds 0..255, not \"300\""},
        {{"interval", "3x"}, "interval takes a number of seconds 0..255, not \"3x\""},
        {{"lock", "now"}, "lock takes no argument, not \"now\""},
        {{"--port", "abc", "lock"}, "--port needs a number 1..65535, not \"abc\""},
        {{"--port", "0", "lock"}, "--port needs a number 1..65535, not \"0\""},
        {{"--timeout", "0", "lock"}, "--timeout needs a number of seconds 1..3600, not \"0\""},
        {{"--timeout", "-5", "lock"}, "--timeout needs a number of seconds 1..3600, not \"-5\""},
        {{"--count", "many", "watch"}, "--count needs a number of records (0 = forever), not \"many\""},
        {{"--colour", "red", "lock"}, "unknown option \"--colour\""},
        {{"lock", "--imei"}, "--imei needs a value"},
    };
    // Messages are compared whole, so a change of wording or of a range in the parser has to be
    // made in the table too. The joined line only serves to name the failing case.
    for (const Wrong &c : cases) {
        std::string joined;
        for (const char *a : c.args)
            joined += std::string(a) + " ";
        EXPECT_EQ(parse(c.args), c.message) << "iot-cloud " << joined;
    }
}

TEST(ConsoleUsage, GoodLinesPass) {
    console::Options o;
    EXPECT_EQ(parse({"--port", "1884", "--timeout", "30", "--imei", "866123456789012", "servers",
                     "10.0.0.1:1884,fleet,secret"},
                    &o),
              "");
    EXPECT_EQ(o.broker.port, 1884);
    EXPECT_EQ(o.timeout_s, 30);
    // Zero is the low end of the interval's range and must not be taken for a missing number.
    EXPECT_EQ(parse({"interval", "0"}), "");
    EXPECT_EQ(parse({"diagnose", "0102aB"}), "");
    // --answers takes no value: if it swallowed "watch", no verb would be left and the line would
    // be refused.
    EXPECT_EQ(parse({"--answers", "watch"}), "");
    // Help comes back through the same string as the errors, so a caller has to tell "help" apart
    // from a message.
    EXPECT_EQ(parse({"--help"}), "help");
}

/* Without --imei the console knows the box from the sandbox, then from what it saw last. */
TEST(ConsoleIdentity, SandboxThenRemembered) {
    iot_test::SandboxRoot root;
    setenv("IOT_ROOT", root.path().c_str(), 1);
    // A value inherited from the developer's shell must not reach a test that begins by expecting
    // nothing remembered.
    unsetenv("IOT_CLOUD_STATE");
    EXPECT_EQ(console::imei_from_sandbox(), "");
    EXPECT_EQ(console::load_remembered().imei, "");

    console::remember("866000000000001", 0);
    // An empty IMEI and a zero interval mean "not known" and keep what is stored. The first call
    // gives only the IMEI, the second only the interval, and both are there afterwards.
    console::remember("", 30);
    console::Remembered r = console::load_remembered();
    EXPECT_EQ(r.imei, "866000000000001");
    EXPECT_EQ(r.interval_s, 30);

    // The IMEI is the third field between semicolons. The temporary stream closes at the end of
    // the statement, so the file is complete before it is read.
    std::ofstream(root.path() + "/iot/conf/sn_list.txt") << "89860012345678901234;ZT23A0001234567;866123456789012;;";
    EXPECT_EQ(console::imei_from_sandbox(), "866123456789012");
    // A third field of five digits is no IMEI and gives the empty string, not the bad value.
    std::ofstream(root.path() + "/iot/conf/sn_list.txt") << "8986;SN;12345;;";
    EXPECT_EQ(console::imei_from_sandbox(), "");
    unsetenv("IOT_ROOT");
}

/* A fleet: the boxes that reported lately are known, so the console can refuse to guess;
 * a box silent for longer than kRecentBoxSeconds no longer counts. */
TEST(ConsoleIdentity, BoxesSeenLatelyAreTheOnesReporting) {
    iot_test::SandboxRoot root;
    setenv("IOT_ROOT", root.path().c_str(), 1);
    unsetenv("IOT_CLOUD_STATE");
    // A fixed time is passed to each call, so the outcome does not depend on the clock.
    const time_t now = 1800000000;
    // One second older than the limit, so already silent for too long.
    console::remember("866000000000001", 10, now - console::kRecentBoxSeconds - 1);
    EXPECT_EQ(console::recent_boxes(console::load_remembered(), now), std::vector<std::string>{});
    console::remember("866000000000002", 0, now - 5);
    console::remember("866000000000003", 0, now);
    console::Remembered r = console::load_remembered();
    EXPECT_EQ(console::recent_boxes(r, now), (std::vector<std::string>{"866000000000002", "866000000000003"}));
    EXPECT_EQ(r.imei, "866000000000003");
    // The interval came from the first box. It outlives that box's entry, since the later calls
    // passed 0.
    EXPECT_EQ(r.interval_s, 10);
    EXPECT_EQ(r.seen.count("866000000000001"), 0u) << "a box silent for long is dropped from the state file";
    unsetenv("IOT_ROOT");
}

} // namespace
