/* The AT channel and the AT operations against the simulated modem's pty. */
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench.h"
#include "cellular/identity.h"
#include "sim/world/pty_port.h"

namespace cell_test {
namespace {

using AtChannel = CellTest;

// An empty prefix matches every logged command, so at_count("") is the total number that reached
// the modem, and comparing it before and after catches a stray one.
TEST_F(AtChannel, NullArgumentsTouchNoPortAndAMissingPortGivesZero) {
    char buf[64] = {};
    int before = at_count("");
    EXPECT_EQ(exec_at(nullptr, buf, sizeof buf), 0);
    EXPECT_EQ(exec_at("AT\r\n", nullptr, 16), 0);
    EXPECT_EQ(exec_at_timeout(nullptr, buf, sizeof buf, 1), 0);
    EXPECT_EQ(at_count(""), before) << "nothing reached the modem";

    // Moving the link aside makes the port's path disappear while the simulated modem keeps
    // running. It is moved back because the tests share one sandbox.
    std::string link = root() + "/dev/smd7", aside = link + ".aside";
    ASSERT_EQ(rename(link.c_str(), aside.c_str()), 0);
    EXPECT_EQ(exec_at("AT\r\n", buf, sizeof buf), 0);
    ASSERT_EQ(rename(aside.c_str(), link.c_str()), 0);
}

// The reading and the OK must be found in all three modes. The first six characters then tell
// whether the echo was kept: expected for "on" and "joined", not for "off".
TEST_F(AtChannel, AnswerIsFoundBehindTheEchoInEveryEchoMode) {
    for (const char *mode : {"on", "joined", "off"}) {
        ASSERT_EQ(ctl(std::string("echo ") + mode), "OK");
        char buf[128] = {};
        int n = exec_at("AT+CSQ\r\n", buf, sizeof buf);
        EXPECT_GT(n, 0) << mode;
        EXPECT_NE(std::strstr(buf, "+CSQ: 22,0"), nullptr) << mode << ": " << buf;
        EXPECT_NE(std::strstr(buf, "OK"), nullptr) << mode;
        bool echoed = std::strncmp(buf, "AT+CSQ", 6) == 0;
        EXPECT_EQ(echoed, std::string(mode) != "off") << mode << ": echo stays in front of the answer";
    }
}

// Two threads send each command. An answer is right only if it holds its own tag and lacks the
// other one, so both a swapped and a merged answer count as wrong. Four threads of ten rounds make
// the 40 expected below.
TEST_F(AtChannel, ConcurrentCallersNeverSeeEachOthersAnswers) {
    struct Job {
        const char *cmd, *mine, *other;
    } jobs[] = {{"AT+CSQ\r\n", "+CSQ:", "+CGMM:"}, {"AT+CGMM\r\n", "+CGMM:", "+CSQ:"}};
    std::atomic<int> wrong{0}, right{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const Job &j = jobs[t % 2];
            for (int i = 0; i < 10; ++i) {
                char buf[128] = {};
                exec_at(j.cmd, buf, sizeof buf);
                (std::strstr(buf, j.mine) && !std::strstr(buf, j.other) ? right : wrong)++;
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(right.load(), 40);
}

// The array has 24 bytes but the call is told 20. Byte 19 must therefore hold the terminator, and
// the X in byte 20 shows any write past the stated size.
TEST_F(AtChannel, BufferIsNeverOverrunAndStaysTerminated) {
    char buf[24];
    std::memset(buf, 0, sizeof buf);
    buf[20] = 'X';
    exec_at("at+cgdcont?\r\n", buf, 20);
    EXPECT_EQ(buf[19], '\0');
    EXPECT_EQ(buf[20], 'X');
}

TEST_F(AtChannel, SilentModemCostsTheQuietPeriodAndYieldsAnEmptyAnswer) {
    ctl("silent on");
    char buf[64] = {};
    exec_at_timeout("AT+CSQ\r\n", buf, sizeof buf, 1);
    EXPECT_EQ(std::strstr(buf, "+CSQ"), nullptr);
    // Preset to a value the test can recognise, so a write on the failure path would show.
    uint8_t csq = 77;
    EXPECT_EQ(get_csq(&csq), 0);
    EXPECT_EQ(csq, 77) << "no answer leaves the value untouched";
}

/* The death test below: one hung-up exchange, then one answered; its exit code. */
int hung_up_then_answered() {
    alarm(20);
    // PtyPort::open unlinks whatever is at the link path, so the simulated modem's link is moved
    // away first instead of being deleted.
    const std::string link = root() + "/dev/smd7", aside = link + ".aside";
    if (rename(link.c_str(), aside.c_str()) != 0)
        return 4;
    /* One command on a fresh pty at the AT port: answered with `reply`, or hung up. */
    auto serve = [&](const char *cmd, const char *reply, std::string *answer) {
        // Local to each call: the destructor closes this pty and removes its link before the next
        // exchange opens a fresh one.
        sim::PtyPort modem;
        // Opened before the caller thread starts, so that the port exists when exec_at looks for
        // it.
        if (!modem.open(root(), "/dev/smd7"))
            return false;
        std::thread caller([&] {
            char buf[128] = {};
            exec_at(cmd, buf, sizeof buf);
            *answer = buf;
        });
        uint8_t in[64];
        // Waiting for the command to arrive puts the reply or the hang-up in the middle of the
        // exchange, not before it.
        bool got = modem.read(in, sizeof in, 5000) > 0;
        if (reply)
            modem.write(reinterpret_cast<const uint8_t *>(reply), std::strlen(reply));
        else
            modem.close();
        // The thread writes through references to this frame and to the answer, so it must end
        // before either is used or goes away. For the hung-up command, this join returning is the
        // actual check.
        caller.join();
        return got;
    };
    std::string first, second;
    if (!serve("AT+CSQ\r\n", nullptr, &first))
        return 1;
    if (!serve("AT+CGMM\r\n", "\r\n+CGMM: ZT\r\nOK\r\n", &second))
        return 2;
    // The first answer is not examined; what matters is that the second caller gets its own.
    return second.find("+CGMM: ZT") != std::string::npos ? 0 : 3;
}

/* The modem side of the port goes away in the middle of an exchange: the exchange ends, the
 * lock is free again and the next caller is answered. Runs as a death test in a fresh process
 * (the bench's "threadsafe" style; ThreadSanitizer cannot follow a forked child that starts
 * threads), with an alarm so that a channel spinning on the hung-up port fails the test
 * instead of hanging the bench. */
TEST_F(AtChannel, HungUpPortEndsTheExchangeAndFreesTheLock) {
    EXPECT_EXIT(_exit(hung_up_then_answered()), ::testing::ExitedWithCode(0), "")
        << "exit 1/2: a command was not seen, 3: the next caller got no answer, 4: no AT port link, "
           "SIGALRM: the channel never let go";
}

// The table expects 3 for LTE and TDSCDMA, 2 for the WCDMA and HSPA names, 1 for the older ones
// and 0 for an unknown name. The last row repeats a name that gives 3 but without registration,
// which must give 0.
TEST_F(AtChannel, StandardFollowsThePsratAnswer) {
    struct Case {
        const char *psrat;
        bool registered;
        int expected;
    } cases[] = {
        {"FDD LTE", true, 3}, {"TDD LTE", true, 3}, {"TDSCDMA", true, 3}, {"HSPA+", true, 2},
        {"WCDMA", true, 2},   {"HSDPA", true, 2},   {"EDGE", true, 1},    {"GSM", true, 1},
        {"EHRPD", true, 1},   {"CDMA", true, 1},    {"UNKNOWNRAT", true, 0}, {"FDD LTE", false, 0},
    };
    for (const Case &c : cases) {
        // The quotes keep a name with a blank, such as FDD LTE, as one word when the control line
        // is split.
        ctl(std::string("set psrat \"") + c.psrat + "\"");
        ctl(c.registered ? "reg home" : "reg none");
        EXPECT_EQ(get_standard(), c.expected) << c.psrat << (c.registered ? "" : " (PSRAT:NONE)");
    }
}

TEST_F(AtChannel, SerialNumberSignalAndSimCheck) {
    char sn[40] = {};
    EXPECT_EQ(get_sn(sn), 15);
    EXPECT_STREQ(sn, "ZT23A0001234567");

    // This number has 36 characters, so its closing quote lies beyond the 32 that are searched.
    ctl("set sn ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    char long_sn[40] = {};
    EXPECT_EQ(get_sn(long_sn), 0) << "no closing quote within 32 characters";
    EXPECT_EQ(std::strlen(long_sn), 0u);
    EXPECT_EQ(at_count("AT+LCTSN"), 4) << "one read, then three tries";

    EXPECT_EQ(check_modem(), 1);
    ctl("sim remove");
    EXPECT_EQ(check_modem(), 0);
    // The card goes back in before the PIN is asked for, so the last check fails because of the
    // PIN and not because of the missing card.
    ctl("sim insert");
    ctl("pin on");
    EXPECT_EQ(check_modem(), 0) << "PIN wanted is not READY";
}

TEST_F(AtChannel, LoadCsqStopsAtTheFirstUsableReading) {
    struct Case {
        const char *setup;
        int reads;
        int value;
    } cases[] = {{"reg home", 1, 22}, {"reg none", 3, 99}};
    for (const Case &c : cases) {
        // Resetting for each case starts the command count afresh, so the expected reads belong to
        // that case alone.
        modem().reset();
        ctl(c.setup);
        load_csq();
        EXPECT_EQ(at_count("AT+CSQ"), c.reads) << c.setup;
        uint8_t v = 0;
        // The getter returns the pointer it was given, and the value arrives through it.
        EXPECT_EQ(get_lte_csq(&v), &v);
        EXPECT_EQ(v, c.value) << c.setup;
    }
    modem().reset();
    ctl("signal 0 -120");
    load_csq();
    EXPECT_EQ(at_count("AT+CSQ"), 3) << "0 is not a usable reading";
}

// The two calls report differently: the airplane functions give 0 on success and -1 on failure,
// while lte_restart gives 1 and 0. The silent modem at the end exercises both failure values.
TEST_F(AtChannel, AirplaneModeTakesRegistrationDownAndRestartAnswers) {
    EXPECT_EQ(network_set_airplane_on(), 0);
    EXPECT_NE(ctl("status").find("reg=0"), std::string::npos);
    EXPECT_NE(ctl("status").find("cfun=0"), std::string::npos);
    EXPECT_EQ(network_set_airplane_off(), 0);
    EXPECT_NE(ctl("status").find("reg=1"), std::string::npos);
    EXPECT_EQ(lte_restart(), 1);
    ctl("silent on");
    EXPECT_EQ(network_set_airplane_on(), -1);
    EXPECT_EQ(lte_restart(), 0);
}

} // namespace
} // namespace cell_test
