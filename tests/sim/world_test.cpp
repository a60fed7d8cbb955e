/* One simulated world per sandbox root. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "sim/world/peer.h"
#include "sim/world/world.h"
#include "support/sandbox.h"

namespace {

// Runs simulated worlds on sandbox roots and checks them from outside, through the answers to
// control lines and the files that appear below the root. Apart from the table for parse_number,
// each case makes its own SandboxRoot, starts a World with just the peers it needs, sends text to
// control() and compares the answer, which begins with OK or ERR. A root belongs to one running
// world at a time, so stop() has to come before another world can start there.
bool exists(const std::string &p) {
    struct stat st;
    // lstat looks at the link itself, so a device link counts as present even if its target is
    // gone.
    return lstat(p.c_str(), &st) == 0;
}

/* A second world on a live root is refused and leaves the first one's devices alone. */
TEST(World, SecondWorldOnALiveRootIsRefused) {
    iot_test::SandboxRoot root;
    sim::World first(root.path());
    ASSERT_TRUE(first.start({"bike"}));
    ASSERT_TRUE(exists(root("/dev/ttyHSL1")));
    {
        // The inner block destroys the refused world before the checks below, so they cover its
        // clean-up as well as its failed start.
        sim::World second(root.path());
        EXPECT_FALSE(second.start({"bike"}));
    }
    EXPECT_TRUE(exists(root("/dev/ttyHSL1"))) << "the refused world removed the running one's device link";
    EXPECT_TRUE(exists(root("/.sim/control.sock")));
    EXPECT_EQ(first.control("world peers"), "OK bike");
    first.stop();

    // The first World object still exists here, so stop() alone has to release the root, not the
    // destructor.
    sim::World again(root.path());
    EXPECT_TRUE(again.start({"bike"})) << "the root stays locked after its world stopped";
}

} // namespace

namespace {

/* Every peer reads its control numbers through parse_number. */
TEST(ControlWords, NumbersAreWholeUnsignedWordsWithinTheirBound) {
    struct Case {
        const char *word;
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
        // Refused rows expect 0 as well, so a word that fails halfway must not leave a partial
        // value: "12x" may not give 12.
        uint32_t v = 0;
        EXPECT_EQ(sim::parse_number(c.word, &v, c.max), c.ok) << c.word;
        EXPECT_EQ(v, c.value) << c.word;
    }
}

} // namespace

namespace {

/* A peer's help lists its verbs; a verb given wrong arguments answers its one usage line. */
TEST(ControlWords, HelpUsageAndRanges) {
    iot_test::SandboxRoot root;
    sim::World world(root.path());
    ASSERT_TRUE(world.start({"bike", "modem", "sensor", "app"}));
    // The upper limit belongs to the key: 1023 for motor.speed, 255 for pack1.soc, 1 for
    // bike.locked, and the full 32 bits for motor.odo. The rows expecting OK send the limit
    // itself, which is still allowed.
    struct Case {
        const char *line, *starts;
    } cases[] = {
        {"bike set", "ERR usage: bike set KEY VALUE"},
        {"bike set motor.speed", "ERR usage: bike set KEY VALUE"},
        {"bike get", "ERR usage: bike get KEY"},
        {"bike set motor.speed 99999999", "ERR motor.speed takes a number 0..1023, not 99999999"},
        {"bike set pack1.soc 256", "ERR pack1.soc takes a number 0..255, not 256"},
        {"bike set bike.locked 2", "ERR bike.locked takes a number 0..1, not 2"},
        {"bike set motor.odo 4294967295", "OK"},
        {"bike set motor.speed 1023", "OK"},
        {"bike set no.such 1", "ERR unknown key no.such"},
        {"bike jump", "ERR unknown verb jump; bike help lists them"},
        {"modem reg", "ERR reg home|roaming"},
        {"modem jump", "ERR unknown verb jump; modem help lists them"},
        {"sensor jump", "ERR unknown verb jump; sensor help lists them"},
        {"app battery-status", "ERR usage: app battery-status BYTE"},
        {"app battery-status 256", "ERR battery-status takes a byte 0..255, not 256"},
        {"app jump", "ERR unknown verb jump; app help lists them"},
    };
    // rfind with position 0 can match only at the start, so this compares a prefix and leaves the
    // rest of the answer free.
    for (const Case &c : cases)
        EXPECT_EQ(world.control(c.line).rfind(c.starts, 0), 0u) << c.line << " -> " << world.control(c.line);
    for (const char *peer : {"bike", "modem", "sensor", "app"}) {
        std::string help = world.control(std::string(peer) + " help");
        EXPECT_EQ(help.rfind("OK\t", 0), 0u) << peer << ": " << help;
        // The tab after OK counts too, so more than five tabs means at least six entries, each led
        // by a tab.
        EXPECT_GT(std::count(help.begin(), help.end(), '\t'), 5) << peer << ": " << help;
    }
    EXPECT_NE(world.control("bike help").find("\tset KEY VALUE"), std::string::npos);
    EXPECT_NE(world.control("modem help").find("\treg home|roaming"), std::string::npos);
    world.stop();
}

} // namespace

namespace {

/* A relative file name in a control line resolves against the sender's directory, for the
 * lines of that connection only. */
TEST(ControlWords, RelativeFilesResolveAgainstTheCallersDirectory) {
    iot_test::SandboxRoot root;
    sim::World world(root.path());
    ASSERT_TRUE(world.start({"gnss"}));
    const std::string rel = "tests/data/nmea/haicom-305N.log";
    char here[4096];
    // The working directory belongs to the whole process, so it is saved here and put back at the
    // end for the cases that run later.
    ASSERT_TRUE(getcwd(here, sizeof here));
    ASSERT_EQ(chdir(root.path().c_str()), 0); // where the file is not
    EXPECT_EQ(world.control("gnss replay " + rel).rfind("ERR cannot read", 0), 0u) << "no directory named yet: " << world.control("gnss replay " + rel);
    // Only an absolute directory is taken; a relative one would itself need a directory to resolve
    // against.
    EXPECT_EQ(world.control("world cd relative/dir"), "ERR world verbs: peers, cd /DIR");
    // The directory carries over to the next control() call, where the same relative name that
    // failed above is found.
    EXPECT_EQ(world.control(std::string("world cd \"") + IOT_SOURCE_DIR + "\""), "OK");
    EXPECT_EQ(world.control("gnss replay " + rel).rfind("OK", 0), 0u) << world.control("gnss replay " + rel);
    EXPECT_EQ(world.control(std::string("gnss replay ") + IOT_SOURCE_DIR + "/" + rel).rfind("OK", 0), 0u);
    world.stop();
    EXPECT_EQ(chdir(here), 0);
}

} // namespace

namespace {

// Returns the first line without its trailing spaces. For a missing, empty or blank file
// find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an empty string.
std::string reading(const std::string &path) {
    std::ifstream f(path);
    std::string line;
    std::getline(f, line);
    return line.substr(0, line.find_last_not_of(' ') + 1);
}

// Reads the count behind "samples=", which is 8 characters long; stoul stops at the first
// character that is not a digit, so fields after it do not matter. A status without the field
// gives 0.
unsigned long samples_of(sim::World &world) {
    std::string s = world.control("sensor status");
    size_t at = s.find("samples=");
    return at == std::string::npos ? 0 : std::stoul(s.substr(at + 8));
}

/* A fall follows the reader, not the clock: it waits while nobody reads, however long, and
 * stands the bike up again on the eighth read of the gyroscope, however slowly they come. */
TEST(SensorPeer, AFallGoesOnWithTheReadsOfTheGyroscope) {
    iot_test::SandboxRoot root;
    sim::World world(root.path());
    ASSERT_TRUE(world.start({"sensor"}));
    const std::string acc = root("/sys/devices/virtual/input/input0/acc_value"),
                      gyro = root("/sys/devices/virtual/input/input1/gyro_value");
    ASSERT_EQ(world.control("sensor fall"), "OK fall");
    EXPECT_EQ(reading(acc), "16384 0 0") << "tipped over at once";
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // four samples of the clock
    EXPECT_EQ(reading(acc), "16384 0 0") << "the clock moved the fall on";
    for (int read = 1; read <= 8; ++read) {
        // The count is taken before the read: taken afterwards it could already include the new
        // sample, and the loop below would wait for a change that had passed.
        unsigned long before = samples_of(world);
        // The value is thrown away; the read itself is what moves the fall on.
        reading(gyro);
        // Polls every 5 ms and gives up after about 5 s of sleeping, so a peer that misses the
        // read fails the assertion below instead of hanging the test.
        for (int waited = 0; samples_of(world) == before && waited < 5000; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GT(samples_of(world), before) << "read " << read << " brought no new reading";
        // Reads 1 to 7 leave the bike lying, with 16384 on the first axis; the eighth moves it to
        // the third. The reads of acc_value in between do not count towards the eight.
        EXPECT_EQ(reading(acc), read < 8 ? "16384 0 0" : "0 0 16384") << "after read " << read;
    }
    world.stop();
}

} // namespace
