/* LTE bring-up, APN choice, routes and DNS, the registration callback and the checker's
 * escalation schedule, driven through the pass function with instant sleeps. */
#include <set>
#include <string>
#include <vector>

#include "bench.h"
#include "cellular/cellular_internal.h"
#include "cellular/identity.h"
#include "cellular/lte.h"
#include "cellular/lte_state.h"
#include "core/config.h"
#include "lib/zt_common_api/zt_common_api.h"
#include "platform/host/os/iot_os.h"

namespace cell_test {
namespace {

using cellular::lte_state;

// Each test starts with the library and the LTE manager initialised and ends by releasing the
// call. Connection and registration events arrive on their own time, so the tests wait for a state
// after each control line.
class Lte : public CellTest {
protected:
    // The base set-up resets the modem and the manager, so it has to run first. The result of
    // ZT_WWAN_Initialize is ignored because it returns -1 from the second call in a process on.
    void SetUp() override {
        CellTest::SetUp();
        ZT_WWAN_Initialize();
        init_lte_common();
    }
    void TearDown() override { release_lte(); }
    static bool call_up() { return get_lte_data_status() == 1; }
    /* The library reports registration changes only: make it see the registration first. */
    static bool see_registration() {
        ctl("reg none");
        // The mark 9 replaces a 1 that may be left from earlier. The wait below can then end only
        // when the handler has stored a new 1 for the return to the home network.
        lte_state().reg_cs_ok = 9;
        ctl("reg home");
        return wait_for([] { return lte_state().reg_cs_ok.load() == 1; });
    }
};

// The leading IMSI digits select the table row: 46000 gives cmnet, 46003 gives ctnet. Without a
// row (99999), or in working mode 10 without test mode, the profile keeps what it held, and the
// call is started all the same.
TEST_F(Lte, ApnChoiceByImsiAndMode) {
    struct Case {
        const char *imsi;
        int working_mode, test_mode;
        const char *profile; /* expected answer of "modem profile 1" */
    } cases[] = {
        {"460001234567890", 1, 0, "OK ctx=1 apn=cmnet user= pass_len=0"},
        {"460111234567890", 1, 0, "OK ctx=1 apn=CTNET user=ctnet@mycdma.cn pass_len=9"},
        {"460031234567890", 1, 0, "OK ctx=1 apn=ctnet user=ctnet@mycdma.cn pass_len=9"},
        {"234501234567890", 1, 0, "OK ctx=1 apn=hologram user= pass_len=0"},
        {"240421234567890", 0, 1, "OK ctx=1 apn=internet.lte.cxn user= pass_len=0"},
        {"999991234567890", 1, 0, "OK ctx=1 apn=keep user=k pass_len=0"},
        {"460001234567890", 10, 0, "OK ctx=1 apn=keep user=k pass_len=0"},
    };
    for (const Case &c : cases) {
        set_config("WorkingMode=" + std::to_string(c.working_mode) + "\n");
        set_TestMode(c.test_mode);
        ctl(std::string("set imsi ") + c.imsi);
        // The profile gets known contents before each case, so "keep" in the answer proves that
        // init_lte left it alone.
        ASSERT_EQ(ZT_WWAN_SetAPN(1, "keep", "k", ""), 0);
        int starts = qmi_count("DSI start");
        testing::internal::CaptureStdout();
        EXPECT_EQ(init_lte(), 1) << c.imsi;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ctl("profile 1"), c.profile) << c.imsi << " mode " << c.working_mode << "/" << c.test_mode;
        EXPECT_EQ(qmi_count("DSI start") - starts, 1) << "the call starts with or without a table row";
        EXPECT_EQ(out.find("qoxa.tiru"), std::string::npos) << "the password is never printed";
        release_lte();
        // A stop completes through a later event. Without this wait the next case could try to
        // start a profile that is still connected, which the library refuses.
        wait_call_idle();
    }
}

// Without an IMSI init_lte returns 0 and sends no start request. The checker tests rely on this
// when they count re-dials with the card removed.
TEST_F(Lte, NoImsiStopsTheBringUpBeforeTheDataCall) {
    ctl("sim remove");
    int starts = qmi_count("DSI start");
    EXPECT_EQ(init_lte(), 0);
    EXPECT_EQ(qmi_count("DSI start"), starts);
}

TEST_F(Lte, ConnectInstallsRouteAndDnsInsideTheSandbox) {
    ASSERT_TRUE(see_registration()); /* connected follows a registration the box has seen */
    std::string log_before = read_file("/.host/commands.log");
    ASSERT_EQ(init_lte(), 1);
    ASSERT_TRUE(wait_for(call_up));
    EXPECT_TRUE(wait_for([] { return lte_state().reg_cs_ok.load() == 3; }));
    std::string log = read_file("/.host/commands.log").substr(log_before.size());
    EXPECT_EQ(log.find("ip route del default"), std::string::npos) << "no earlier route to remove";
    EXPECT_NE(log.find("ip route add default via 10.64.12.34 dev rmnet_data0"), std::string::npos) << log;
    EXPECT_EQ(read_file("/etc/resolv.conf"), "nameserver 10.64.0.1\nnameserver 10.64.0.2\n");

    /* A second connect replaces the earlier default route. */
    release_lte();
    ASSERT_TRUE(wait_call_idle());
    ASSERT_EQ(init_lte(), 1);
    ASSERT_TRUE(wait_for(call_up));
    EXPECT_TRUE(wait_for([&] {
        return read_file("/.host/commands.log").substr(log_before.size()).find("ip route del default") !=
               std::string::npos;
    }));
}

// The interface name comes from the modem and would become part of a route command. A name that
// fails valid_ifname costs the route only: the call still comes up and the name servers are still
// written.
TEST_F(Lte, InterfaceNameWithShellCharactersNeverReachesTheShell) {
    ctl("set iface \"rmnet0;touch /tmp/x\"");
    std::string log_before = read_file("/.host/commands.log");
    ASSERT_EQ(init_lte(), 1);
    ASSERT_TRUE(wait_for(call_up));
    // A command that must not appear cannot be waited for, so the wait is on the name server file,
    // which the connect handling also writes.
    ASSERT_TRUE(wait_for([] { return read_file("/etc/resolv.conf").find("10.64.0.2") != std::string::npos; }));
    std::string log = read_file("/.host/commands.log").substr(log_before.size());
    EXPECT_EQ(log.find("ip route add"), std::string::npos) << log;

    struct Case {
        const char *name;
        bool ok;
    } cases[] = {{"rmnet_data0", true}, {"wwan0.1", true}, {"eth-0", true}, {"", false},
                 {"rmnet0 x", false},   {"a$(b)", false},  {"a'b", false}, {"0123456789abcdef", false}};
    // Letters, digits, underscore, dot and hyphen pass. Empty names fail, and so does the
    // 16-character one: Linux allows 16 bytes for an interface name including its terminator.
    for (const Case &c : cases)
        EXPECT_EQ(cellular::valid_ifname(c.name), c.ok) << c.name;
}

/* Runs the checker n times; returns the runs (1-based from first) at which a re-dial started. */
std::vector<int> run_checker(int n, int first = 1) {
    // A run is listed only if it sent a start request, so a re-dial that ends early for want of an
    // IMSI does not show. The argument first only labels the runs; the checker's own count lives
    // in lte_state and carries on between calls.
    std::vector<int> dials;
    for (int run = first; run < first + n; ++run) {
        int before = qmi_count("DSI start");
        check_lte_network();
        if (qmi_count("DSI start") != before)
            dials.push_back(run);
    }
    return dials;
}

/* Radio toggles (AT+CFUN=0) seen so far. */
int toggles() { return at_count("AT+CFUN=0"); }

// Leaves the checker with the registration lost, the call released and the count at zero. From
// there run n brings invalid_count to n, which is why the expected run numbers below are also
// counts, until a restart.
class LteChecker : public Lte {
protected:
    void SetUp() override {
        Lte::SetUp();
        /* Start from a registration the library has seen and a call that is up, whichever
         * case ran before. */
        ASSERT_TRUE(see_registration());
        ASSERT_EQ(init_lte(), 1);
        /* The connect handling sets reg_cs_ok to 3 only after the route set-up: a loss sent
         * before that (likely on a slow, emulated run) would be overwritten by it. */
        ASSERT_TRUE(wait_for([] { return call_up() && lte_state().reg_cs_ok.load() == 3; }));
        ctl("echo off");
        /* The indication of the loss sets reg_cs_ok to 0 and then releases the call. */
        lte_state().reg_cs_ok = 9;
        int stops = qmi_count("DSI stop");
        ctl("reg none");
        // Both conditions are needed: the handler stores 0 first and releases the call afterwards.
        // Waiting for the 0 alone would let that stop request fall into the test body.
        ASSERT_TRUE(wait_for([&] { return lte_state().reg_cs_ok.load() == 0 && qmi_count("DSI stop") > stops; }));
        // Comes last, so that nothing the bring-up and the loss left in the manager's state enters
        // the schedule.
        cellular::reset_lte_state();
    }
};

// Re-dials come at count 4 and then at multiples of 20. The message appears when the count leaves
// 4 on division by 5, so at 4, 9, 14 and 19.
TEST_F(LteChecker, RedialsAtFourThenEveryTwentyAndPrintsEveryFifth) {
    testing::internal::CaptureStdout();
    std::vector<int> dials = run_checker(61);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(dials, (std::vector<int>{4, 20, 40, 60}));
    for (int count : {4, 9, 14, 19, 59})
        EXPECT_NE(out.find("lte:invalid_count " + std::to_string(count) + "\n"), std::string::npos) << count;
    // The newline in the pattern matters: without it "invalid_count 5" would also match the lines
    // for 54 and 59.
    EXPECT_EQ(out.find("lte:invalid_count 5\n"), std::string::npos);
    EXPECT_EQ(lte_state().invalid_count.load(), 61);
}

// Without an MQTT success the count is not restarted at 601. Toggles come at 300 and 500, then
// from 800 on every 300 runs, so 1701 runs take in the one at 1700.
TEST_F(LteChecker, RadioTogglesWhileMqttNeverSucceeded) {
    std::vector<int> toggle_runs;
    for (int run = 1; run <= 1701; ++run) {
        int before = toggles();
        check_lte_network();
        if (toggles() != before)
            toggle_runs.push_back(run);
    }
    EXPECT_EQ(toggle_runs, (std::vector<int>{300, 500, 800, 1100, 1400, 1700}));
    EXPECT_EQ(at_count("AT+CFUN=1"), 6) << "every toggle switches the radio on again";
}

// Run 601 sets the count back to 0, so run 602 counts 1. The re-dial at count 4 then falls on run
// 605 and the toggle at count 300 on run 901.
TEST_F(LteChecker, AfterMqttOnceSucceededTheCountRestartsAfter601) {
    set_dial_mqtt_success();
    std::vector<int> toggle_runs;
    auto run_to = [&](int from, int to) {
        for (int run = from; run <= to; ++run) {
            int before = toggles();
            check_lte_network();
            if (toggles() != before)
                toggle_runs.push_back(run);
        }
    };
    run_to(1, 600);
    EXPECT_EQ(lte_state().invalid_count.load(), 600);
    run_to(601, 601);
    EXPECT_EQ(lte_state().invalid_count.load(), 0) << "restart instead of reaching 800";
    EXPECT_EQ(run_checker(4, 602), std::vector<int>{605}) << "the schedule starts over";
    // Starts at 606 because run_checker above has already used runs 602 to 605.
    run_to(606, 901);
    EXPECT_EQ(toggle_runs, (std::vector<int>{300, 500, 901}));
}

// With a limit of 100, run 101 puts the count back to 0 and the re-dial at count 4 falls on run
// 105. The count restarts every 101 runs, so it never gets to 300, where the first toggle would
// come.
TEST_F(LteChecker, LteTimeoutRestartsTheCountBeforeAnyToggle) {
    set_config("LteTimeout=100\n");
    for (int run = 1; run <= 101; ++run)
        check_lte_network();
    EXPECT_EQ(lte_state().invalid_count.load(), 0);
    std::vector<int> dials = run_checker(4, 102);
    EXPECT_EQ(dials, (std::vector<int>{105})) << "the schedule starts over";
    for (int run = 106; run <= 400; ++run)
        check_lte_network();
    EXPECT_EQ(toggles(), 0);
}

TEST_F(LteChecker, RegistrationStatesAndTheRedialAtTheNextRun) {
    struct Case {
        int state;
        int reg_cs_ok;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 1}};
    for (const Case &c : cases) {
        // The mark 7 is neither expected result, so the handler must have written the value. It is
        // called directly here, and its effects can be checked without waiting.
        lte_state().reg_cs_ok = 7;
        int stops = qmi_count("DSI stop");
        RegStateHandlerFunc(c.state);
        EXPECT_EQ(lte_state().reg_cs_ok.load(), c.reg_cs_ok) << c.state;
        EXPECT_EQ(qmi_count("DSI stop") - stops, c.reg_cs_ok ? 0 : 1) << "loss of registration releases the call";
    }
    // The last case leaves reg_cs_ok at 1, which would make the very next run re-dial. The reset
    // clears that, so the first re-dial is the scheduled one at 4.
    cellular::reset_lte_state();
    EXPECT_EQ(run_checker(5), std::vector<int>{4});
    RegStateHandlerFunc(5); /* roaming counts as registered */
    // Run 6 finds reg_cs_ok at 1, re-dials and moves it to 2; run 7 sees the 2 and leaves the call
    // alone. The value 3 would need a completed connect.
    EXPECT_EQ(run_checker(2, 6), (std::vector<int>{6})) << "once per indication";
    EXPECT_EQ(lte_state().reg_cs_ok.load(), 2);
}

/* The connect handling moves to "connected" only from 1 or 2: a loss (0) written while it set
 * up the route is kept, and so is any other state. */
TEST_F(LteChecker, ConnectKeepsALossWrittenDuringTheRouteSetUp) {
    struct Case {
        int before, after;
    } cases[] = {{1, 3}, {2, 3}, {0, 0}, {3, 3}};
    for (const Case &c : cases) {
        lte_state().reg_cs_ok = c.before;
        zt_wwan_connstate_cb_func(1, E_ZT_WWAN_CALL_STATUS_CONNECTED);
        EXPECT_EQ(lte_state().reg_cs_ok.load(), c.after) << c.before;
    }
    release_lte();
    cellular::reset_lte_state();
}

// In working mode 10 the checker neither counts nor re-dials; it reads the signal on every
// eleventh run. Test mode brings the counting back in the same working mode.
TEST_F(LteChecker, OutsideServiceModeOnlyTheSignalIsRefreshed) {
    set_config("WorkingMode=10\n");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(run_checker(22).empty());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" waiting activity"), std::string::npos);
    EXPECT_EQ(lte_state().invalid_count.load(), 0);
    EXPECT_EQ(at_count("AT+CSQ"), 6) << "runs 11 and 22, three reads each while unregistered";
    set_TestMode(1);
    run_checker(1);
    EXPECT_EQ(lte_state().invalid_count.load(), 1) << "test mode counts";
}

/* ---- End to end on the bench: the call comes up and recovers ---- */

TEST_F(Lte, DroppedCallIsRedialledOnSchedule) {
    ASSERT_EQ(init_lte(), 1);
    ASSERT_TRUE(wait_for(call_up));
    check_lte_network();
    EXPECT_EQ(lte_state().invalid_count.load(), 0);
    ctl("drop");
    ASSERT_TRUE(wait_for([] { return !call_up(); }));
    // A dropped call alone does not bring the re-dial forward: it waits for count 4, unlike a
    // returned registration, which is acted on at the next run.
    EXPECT_EQ(run_checker(3), std::vector<int>{}) << "runs 1-3 only count";
    EXPECT_EQ(run_checker(1, 4), std::vector<int>{4});
    ASSERT_TRUE(wait_for(call_up));
    // One run with the call up again clears the count of 4, so a later drop gets the full
    // schedule.
    check_lte_network();
    EXPECT_EQ(lte_state().invalid_count.load(), 0);
}

TEST_F(Lte, RegistrationLossAndReturnRedialAtTheNextRun) {
    ASSERT_TRUE(see_registration());
    ASSERT_EQ(init_lte(), 1);
    ASSERT_TRUE(wait_for(call_up));
    ctl("reg none");
    ASSERT_TRUE(wait_for([] { return lte_state().reg_cs_ok.load() == 0 && !call_up(); }));
    EXPECT_TRUE(run_checker(1).empty());
    ctl("reg home");
    ASSERT_TRUE(wait_for([] { return lte_state().reg_cs_ok.load() == 1; }));
    // The returned registration makes run 2 re-dial at once, two runs before the schedule would.
    EXPECT_EQ(run_checker(1, 2), std::vector<int>{2});
    ASSERT_TRUE(wait_for(call_up));
    EXPECT_TRUE(wait_for([] { return lte_state().reg_cs_ok.load() == 3; }));
}

TEST_F(Lte, SimRemovalKeepsTheScheduleAndTheReturnedSimRedials) {
    ASSERT_TRUE(see_registration());
    ASSERT_EQ(init_lte(), 1);
    ASSERT_TRUE(wait_for(call_up));
    ctl("sim remove");
    ASSERT_TRUE(wait_for([] { return lte_state().reg_cs_ok.load() == 0 && !call_up(); }));
    int imsi_reads = qmi_count("REQ uim 32");
    // run_checker lists no run here although the checker does try at 4, because the attempt ends
    // before a start request. The IMSI reads, three per attempt, are what reveal it: 3 after run
    // 19 and 6 after run 20.
    EXPECT_TRUE(run_checker(19).empty()) << "no IMSI: the re-dials at 4 and 20 stop before the call";
    EXPECT_EQ(qmi_count("REQ uim 32") - imsi_reads, 3) << "one re-dial so far, three IMSI tries";
    run_checker(1, 20);
    EXPECT_EQ(qmi_count("REQ uim 32") - imsi_reads, 6);
    ctl("sim insert");
    ASSERT_TRUE(wait_for([] { return lte_state().reg_cs_ok.load() == 1; }));
    // The card's return brings a new registration indication, so run 21 re-dials although the next
    // scheduled count would be 40.
    EXPECT_EQ(run_checker(1, 21), std::vector<int>{21});
    ASSERT_TRUE(wait_for(call_up));
}

TEST_F(Lte, AirplaneModeTakesTheCallDownAndRadioControl) {
    ASSERT_EQ(init_lte(), 1);
    ASSERT_TRUE(wait_for(call_up));
    EXPECT_EQ(lte_connect_ctl(0), 0);
    EXPECT_EQ(get_lte_need_connect(), 0);
    // The flag changes before lte_connect_ctl returns, but the call goes down through an event and
    // has to be waited for.
    EXPECT_TRUE(wait_for([] { return !call_up(); }));
    EXPECT_NE(ctl("status").find("cfun=0"), std::string::npos);
    EXPECT_EQ(lte_connect_ctl(1), 0);
    EXPECT_EQ(get_lte_need_connect(), 1);
    EXPECT_NE(ctl("status").find("cfun=1"), std::string::npos);
}

TEST_F(Lte, SimCheckPassesOrRebootsAfterOneRadioToggle) {
    check_sim_handle();
    EXPECT_EQ(toggles(), 0);
    // The child process is expected to end inside check_sim_handle with the reboot code. The line
    // child_exit(false) is reached only when that call returns.
    EXPECT_EXIT(
        {
            hold_other_threads(true);
            ctl("sim remove");
            check_sim_handle();
            child_exit(false);
        },
        ::testing::ExitedWithCode(IOT_EXIT_REBOOT), "");
}

} // namespace
} // namespace cell_test
