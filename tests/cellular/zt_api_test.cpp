/* The module API library against the simulated modem: argument checks, SIM, network, device,
 * log sink, data call and the behaviour of absent or failing services. */
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "bench.h"
#include "cellular/identity.h"
#include "lib/zt_common_api/zt_common_api.h"

namespace cell_test {
namespace {

/* Library records; never destroyed, since platform threads may still log while a fresh-process
 * test exits. */
std::mutex &g_log_mu = *new std::mutex;
std::vector<std::string> &g_log = *new std::vector<std::string>;
// The level is ignored and the text is copied under the lock, because library threads may log
// while a test reads the records.
void capture(int, const char *text) {
    std::lock_guard<std::mutex> lk(g_log_mu);
    g_log.emplace_back(text);
}
// Searches for a substring in what has been captured since the last clear, so a match may come
// from any earlier call of the same test.
bool logged(const std::string &part) {
    std::lock_guard<std::mutex> lk(g_log_mu);
    for (const std::string &l : g_log)
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}
// Returns a copy, so the caller can walk the records without the lock while the library goes on
// logging.
std::vector<std::string> records() {
    std::lock_guard<std::mutex> lk(g_log_mu);
    return g_log;
}
void clear_records() {
    std::lock_guard<std::mutex> lk(g_log_mu);
    g_log.clear();
}

class ZtApi : public CellTest {
protected:
    void SetUp() override {
        CellTest::SetUp();
        // Emptied before the sink is attached, so that a message left by an earlier test cannot
        // satisfy logged().
        clear_records();
        ZT_OL_Liblog_Level_Set(ZT_OL_LOG_DEBUG, capture);
        ZT_WWAN_AddConnStateEventHandler(nullptr, nullptr); /* no LTE manager behind the calls here */
    }
    // Detaches the sink: with no callback and an empty mask the library produces no records.
    void TearDown() override { ZT_OL_Liblog_Level_Set(ZT_OL_LOG_NONE, nullptr); }
};

TEST_F(ZtApi, PinArgumentsAreCheckedWithoutTraffic) {
    struct Case {
        // Lambdas without captures convert to plain function pointers, which lets calls with
        // different parameter lists share one table.
        int (*op)();
        const char *message;
    } cases[] = {
        {[] { return ZT_SIM_VerifyPIN("123"); }, "param error pin code is too short."},
        {[] { return ZT_SIM_VerifyPIN("123456789"); }, "param error pin code is too long."},
        {[] { return ZT_SIM_VerifyPIN(nullptr); }, "param error pin is null."},
        {[] { return ZT_SIM_Unlock("12"); }, "param error pin code is too short."},
        {[] { return ZT_SIM_Lock("1234567890"); }, "param error pin code is too long."},
        {[] { return ZT_SIM_ChangePIN("123", "1234"); }, "param error old_pin code is too long or too short."},
        {[] { return ZT_SIM_ChangePIN("1234", "123456789"); }, "param error new_pin code is too long or too short."},
        {[] { return ZT_SIM_ChangePIN(nullptr, "1234"); }, "param error old_pin or new_pin is null."},
        {[] { return ZT_SIM_Unblock("1234567", "12"); }, "param error newpin code is too long or too short."},
        {[] { return ZT_SIM_Unblock("123", "1234"); }, "param error puk code is too long or too short."},
        {[] { return ZT_SIM_Unblock("12345678", nullptr); }, "param error puk or newpin is null."},
    };
    // The card requests are counted before and after the whole table. Equal counts show that the
    // bad arguments were turned down inside the library, before a request went to the modem.
    int before = qmi_count("REQ uim");
    for (const Case &c : cases) {
        EXPECT_EQ(c.op(), -1) << c.message;
        EXPECT_TRUE(logged(c.message)) << c.message;
    }
    EXPECT_EQ(qmi_count("REQ uim"), before) << "no request reached the card";
}

// The first half checks a record from a real API call, the second half drives zt_ol_log directly
// to see which combinations of mask, callback and level let a record through.
TEST_F(ZtApi, LogRecordFormatAndMasks) {
    ZT_SIM_VerifyPIN(nullptr);
    std::vector<std::string> recs = records();
    ASSERT_FALSE(recs.empty());
    // A reverse search limited to position 0 is a prefix test: the record has to begin with the
    // bare source file name in brackets.
    EXPECT_EQ(recs.back().rfind("[zt_sim.cpp]", 0), 0u) << recs.back();
    EXPECT_NE(recs.back().find("|"), std::string::npos);
    EXPECT_NE(recs.back().find("::param error pin is null.\n"), std::string::npos);

    // A record needs both a callback and a mask that contains all bits of its level. The debug
    // mask with a null callback therefore stays silent, and the error mask lets an error through
    // but not a debug record.
    struct Case {
        int mask;
        ZT_OL_LogCallback_t cb;
        int level;
        bool produced;
    } cases[] = {
        {ZT_OL_LOG_DEBUG, nullptr, ZT_OL_LOG_ERROR, false},   /* no callback: silent */
        {ZT_OL_LOG_ERROR, capture, ZT_OL_LOG_ERROR, true},
        {ZT_OL_LOG_ERROR, capture, ZT_OL_LOG_DEBUG, false},   /* not every bit in the mask */
        {ZT_OL_LOG_WARNING, capture, ZT_OL_LOG_NOTICE, false},
        {ZT_OL_LOG_NONE, capture, ZT_OL_LOG_ERROR, false},
    };
    for (const Case &c : cases) {
        // Records pile up across cases, so the list is emptied first; otherwise one produced
        // record would make each later silent case fail.
        clear_records();
        ZT_OL_Liblog_Level_Set(c.mask, c.cb);
        zt_ol_log(c.level, "a/b\\c.cpp", "fn", 7, "x=%d", 5);
        recs = records();
        EXPECT_EQ(!recs.empty(), c.produced) << c.mask << "/" << c.level;
        if (c.produced) {
            EXPECT_EQ(recs[0], "[c.cpp]fn|007::x=5\n");
        }
    }
}

// The table covers states set from outside by modem controls; the rest of the test walks one card
// through its PIN and PUK states by API calls alone. A removed or busy card gives -1 tries, not 0,
// so it can't be mistaken for a blocked PIN.
TEST_F(ZtApi, SimStateFollowsTheCard) {
    struct Case {
        std::vector<std::string> controls;
        E_ZT_SIM_STATES_T state;
        int pin_tries;
    } cases[] = {
        {{}, E_ZT_SIM_STAT_READY, 3},
        {{"pin on"}, E_ZT_SIM_STAT_PIN_REQ, 3},
        {{"sim remove"}, E_ZT_SIM_STAT_NOT_INSERTED, -1},
        {{"sim busy"}, E_ZT_SIM_STAT_BUSY, -1},
    };
    for (const Case &c : cases) {
        // Each case starts from a fresh modem, since the controls would otherwise add up, for
        // example a removed card staying removed in the busy case.
        modem().reset();
        for (const std::string &ctlline : c.controls)
            ctl(ctlline);
        EXPECT_EQ(ZT_SIM_GetState(), c.state) << (c.controls.empty() ? "ready" : c.controls[0]);
        EXPECT_EQ(ZT_SIM_GetPINTriesCnt(), c.pin_tries);
    }
    modem().reset();
    // From here the order matters, as each call relies on the card state left by the one before.
    ctl("pin on");
    EXPECT_EQ(ZT_SIM_VerifyPIN("1234"), 0);
    EXPECT_EQ(ZT_SIM_GetState(), E_ZT_SIM_STAT_READY_PIN);
    // Three wrong PINs use up the three tries seen in the table, so the card then asks for the
    // PUK, whose own ten tries are still untouched.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ZT_SIM_VerifyPIN("9999"), -1);
    EXPECT_EQ(ZT_SIM_GetState(), E_ZT_SIM_STAT_PUK_REQ);
    EXPECT_EQ(ZT_SIM_GetPUKTriesCnt(), 10);
    // Each step proves the one before: unblocking sets 4321, which ChangePIN must then accept as
    // the old PIN, and Unlock must accept the new 5678. Unlock turns the PIN check off, so the
    // final state is READY and not READY_PIN.
    EXPECT_EQ(ZT_SIM_Unblock("12345678", "4321"), 0);
    EXPECT_EQ(ZT_SIM_ChangePIN("4321", "5678"), 0);
    EXPECT_EQ(ZT_SIM_Unlock("5678"), 0);
    EXPECT_EQ(ZT_SIM_GetState(), E_ZT_SIM_STAT_READY);
}

TEST_F(ZtApi, OperatorLockNumberAndDeviceTexts) {
    int state = -1;
    EXPECT_EQ(ZT_SIM_Get_Operator_Lockstate(&state), 0);
    EXPECT_EQ(state, 0);
    // The first argument says how many operator codes follow. The two codes go out joined by a
    // comma in one quoted AT parameter, and the lock state read back changes from 0 to 1.
    EXPECT_EQ(ZT_SIM_Operator_Lock(2, "46000", "46001"), 0);
    EXPECT_EQ(at_count("AT+SIMLOCKCFG=1,\"46000,46001\""), 1);
    EXPECT_EQ(ZT_SIM_Get_Operator_Lockstate(&state), 0);
    EXPECT_EQ(state, 1);
    // A null among the counted codes fails the call, and so does a count of 0 on the next line.
    // The cast gives the null the same pointer type as a real code.
    EXPECT_EQ(ZT_SIM_Operator_Lock(2, "46000", static_cast<const char *>(nullptr)), -1);
    EXPECT_EQ(ZT_SIM_Operator_Lock(0), -1);
    EXPECT_EQ(ZT_SIM_Operator_Unlock(), 0);
    EXPECT_EQ(ZT_SIM_Get_Operator_Lockstate(nullptr), -1);

    char number[32] = {};
    EXPECT_EQ(ZT_SIM_GetNumber(number, sizeof number), 0);
    EXPECT_STREQ(number, "+8613800000000");

    // One buffer serves all the text queries, so each call has to replace the text of the one
    // before.
    char text[40] = {};
    EXPECT_EQ(ZT_DEV_GetDeviceModel(text, sizeof text), 0);
    EXPECT_STREQ(text, "EC200S");
    EXPECT_EQ(ZT_DEV_GetManufacturer(text, sizeof text), 0);
    EXPECT_STREQ(text, "ZENTA");
    EXPECT_EQ(ZT_DEV_GetHardwareVersion(text, sizeof text), 0);
    EXPECT_STREQ(text, "RB203-V1.1");
    EXPECT_EQ(ZT_DEV_GetMeid(text, sizeof text), 0);
    EXPECT_STREQ(text, "A1000012345678");
    EXPECT_EQ(ZT_DEV_GetFirmwareVersion(text, sizeof text), 0);
    EXPECT_STREQ(text, "MDM9607.LE.2.0-00231");
    // The buffer still holds the firmware version from the call above and the test does not count
    // on a terminator within the four characters, so the check below compares exactly four.
    EXPECT_EQ(ZT_DEV_GetImei(text, 4), 0);
    EXPECT_EQ(std::string(text, 4), "8661") << "at most imeiLen characters";
    // Placed last because the text queries above need an answering modem. After this control the
    // same model query that succeeded before has to fail and log the AT error.
    ctl("silent on");
    EXPECT_EQ(ZT_DEV_GetDeviceModel(text, sizeof text), -1);
    EXPECT_TRUE(logged("at response error."));
}

TEST_F(ZtApi, RegistrationStateRoamingAndNeighbours) {
    E_ZT_NW_RADIO_ACCESS_TYPE_T rat;
    E_ZT_WWAN_NET_REG_STATE_T state;
    int rssi = 0, ber = -1;
    // Asserted rather than expected: rat and state have no initial value, so the checks below
    // would read garbage after a failed call.
    ASSERT_EQ(ZT_NW_GetRegState(&rat, &state, &rssi, &ber), 0);
    EXPECT_EQ(rat, E_ZT_NW_RAT_E_UTRAN);
    EXPECT_EQ(state, E_ZT_WWAN_REG_REGISTERED_HOME_NETWORK);
    EXPECT_EQ(rssi, -95) << "LTE mode reports the RSRP";
    ctl("reg roaming");
    ASSERT_EQ(ZT_NW_GetRegState(&rat, &state, &rssi, &ber), 0);
    EXPECT_EQ(state, E_ZT_WWAN_REG_ROAMING);
    EXPECT_EQ(ZT_NW_GetRegState(nullptr, &state, &rssi, &ber), -1);

    // The third number of an entry is in tenths and comes back rounded as csq_rssi: -1025 is
    // -102.5 and gives -103, -1175 is -117.5 and gives -118, while -1024 is -102.4 and gives -102.
    ctl("set neighbours 302:-110:-1025:-700,17:-120:-1175:-750,5:-90:-1024:-600");
    zt_cellinfo_s_type cells[4] = {};
    ASSERT_EQ(ZT_NW_GetNgbrCellInfo(cells, 4), 3);
    EXPECT_EQ(cells[0].cell_id, 302);
    EXPECT_EQ(cells[0].csq_rssi, -103) << "halves round away from zero";
    EXPECT_EQ(cells[1].csq_rssi, -118);
    EXPECT_EQ(cells[2].csq_rssi, -102);
    // The modem still reports three neighbours, but the return value is the number of cells
    // written, so room for one gives 1.
    EXPECT_EQ(ZT_NW_GetNgbrCellInfo(cells, 1), 1);
    EXPECT_EQ(ZT_NW_GetNgbrCellInfo(nullptr, 1), -1);
}

TEST_F(ZtApi, DataCallArgumentChecksAndStates) {
    // The result is dropped because another test in this process may have initialised the library
    // already. Either way the next call is a repeat and must return -1.
    ZT_WWAN_Initialize(); /* the first test to need it initialises the library */
    EXPECT_EQ(ZT_WWAN_Initialize(), -1) << "a second initialisation fails harmlessly";
    // 0 and 9 lie just outside the valid range of 1 to 8, so both ends of the check are tried.
    for (int profile : {0, 9}) {
        char a[8], u[8], p[8];
        ZT_wwan_ip_addr_t ip;
        E_ZT_WWAN_CALL_STATUS_T st;
        // The other arguments are valid, so a -1 can only be blamed on the profile number.
        int results[] = {ZT_WWAN_StartDataCall(profile), ZT_WWAN_StopDataCall(profile),
                         ZT_WWAN_GetAPN(profile, a, 8, u, 8, p, 8), ZT_WWAN_SetAPN(profile, "x", nullptr, nullptr),
                         ZT_WWAN_SetIPVersion(profile, E_ZT_IP_VERSION_4), ZT_WWAN_SetAuthPref(profile, E_ZT_AUTH_PREF_PAP_ONLY_ALLOWED),
                         ZT_WWAN_GetDataState(profile, &st), ZT_WWAN_GetDeviceName(profile, a, 8),
                         ZT_WWAN_GetIPAddr(profile, &ip), ZT_WWAN_GetCurrentData_BearerTech(profile)};
        for (int r : results)
            EXPECT_EQ(r, -1) << "profile " << profile;
    }
    EXPECT_TRUE(logged("profileId is invalid, must between 1-8."));
    EXPECT_EQ(ZT_WWAN_SetIPVersion(1, static_cast<E_ZT_WWAN_IP_VERSION_T>(5)), -1);
    EXPECT_TRUE(logged("ip_version:5 is invalid."));
    EXPECT_EQ(ZT_WWAN_SetAuthPref(1, static_cast<E_ZT_WWAN_AUTH_PREF_T>(4)), -1);
    EXPECT_EQ(ZT_WWAN_GetDataState(1, nullptr), -1);

    ASSERT_EQ(ZT_WWAN_SetAPN(1, "cmnet", "user1", nullptr), 0);
    EXPECT_EQ(ctl("profile 1"), "OK ctx=1 apn=cmnet user=user1 pass_len=0") << "user name only";
    ASSERT_EQ(ZT_WWAN_StartDataCall(1), 0);
    E_ZT_WWAN_CALL_STATUS_T st = E_ZT_WWAN_CALL_STATUS_IDLE;
    // Starting only sets the call going, so the state is polled until it reads connected. The
    // steps below need a connected call: a second start is refused only then, and the device name
    // and address exist only then.
    ASSERT_TRUE(wait_for([&] { return ZT_WWAN_GetDataState(1, &st) == 0 && st == E_ZT_WWAN_CALL_STATUS_CONNECTED; }));
    EXPECT_EQ(ZT_WWAN_StartDataCall(1), -1);
    EXPECT_TRUE(logged("profileId:1 has been connected."));
    EXPECT_EQ(ZT_WWAN_GetCurrentData_BearerTech(1), E_ZT_DATA_BEARER_TECH_LTE);

    char name[16] = {};
    EXPECT_EQ(ZT_WWAN_GetDeviceName(1, name, sizeof name), 0);
    EXPECT_STREQ(name, "rmnet_data0");
    ZT_wwan_ip_addr_t ip;
    std::memset(&ip, 0, sizeof ip);
    // Set to 1 beforehand so that the 0 expected below proves the call writes this field and
    // doesn't merely leave the zeroed memory alone.
    ip.v6_valid = 1;
    // Counted as a difference, since earlier calls may have asked for addresses too. One request
    // is enough for a call that has only an IPv4 side.
    int addr_reqs = qmi_count("DSI addr");
    ASSERT_EQ(ZT_WWAN_GetIPAddr(1, &ip), 0);
    EXPECT_EQ(qmi_count("DSI addr") - addr_reqs, 1);
    EXPECT_EQ(ip.v4_valid, 1);
    EXPECT_EQ(ip.v6_valid, 0) << "an IPv4 call never sets the IPv6 part";
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in &>(ip.v4.iface_addr_s).sin_addr, text, sizeof text);
    EXPECT_STREQ(text, "10.64.12.34");

    ASSERT_EQ(ZT_WWAN_StopDataCall(1), 0);
    // Stopping is also asynchronous, so the test waits for idle before it checks that the name and
    // address are refused.
    ASSERT_TRUE(wait_for([&] { return ZT_WWAN_GetDataState(1, &st) == 0 && st == E_ZT_WWAN_CALL_STATUS_IDLE; }));
    EXPECT_EQ(ZT_WWAN_GetDeviceName(1, name, sizeof name), -1);
    EXPECT_TRUE(logged("get deviceNamefailed, APN:1 not connected."));
    EXPECT_EQ(ZT_WWAN_GetIPAddr(1, &ip), -1);
}

/* ---- Fresh processes: the library's clients and once-only flags start from nothing ---- */

TEST_F(ZtApi, WithoutTheSimulatorEveryServiceIsDown) {
    // The block runs in a child process, and its verdict reaches the parent only as the exit code
    // given to child_exit. The modem is stopped before the first library call, so no service
    // client can ever be set up. The conditions are chained with &&, so the first failure skips
    // the rest.
    EXPECT_EXIT(
        {
            stop_modem();
            char buf[32];
            zt_cellinfo_s_type cell{};
            bool ok = ZT_DEV_GetImei(buf, sizeof buf) == -1 && ZT_SIM_GetICCID(buf, sizeof buf) == -1 &&
                      ZT_NW_GetCurrCellInfo(&cell) == -1 && ZT_SIM_GetState() == E_ZT_SIM_STAT_UNKNOWN &&
                      ZT_WWAN_Initialize() == -1 && logged("[DMS]qmi_dms_init failed.") &&
                      logged("qmi_client_init_instance error.") && logged("dsi_init failed, result:-1.");
            child_exit(ok);
        },
        ::testing::ExitedWithCode(kChildOk), "");
}

// The first query creates the NAS client. The test then waits for the release record before it
// brings the service back, so that the later queries are sure to meet a library that has noticed
// the loss. All three must fail although the service is up again. get_lte_cellinfo still returns 0
// but leaves its outputs alone, shown by the preset 9.
TEST_F(ZtApi, AfterTheNasServiceWentDownCellInfoFailsForGood) {
    // The lost client stays lost for the life of the process, so this must not happen in the
    // process that runs the other tests.
    EXPECT_EXIT(
        {
            zt_cellinfo_s_type cell{};
            bool ok = ZT_NW_GetCurrCellInfo(&cell) == 0;
            ctl("down nas");
            ok = ok && wait_for([] { return logged("QMI nas client released with err code"); });
            ctl("up nas");
            for (int i = 0; i < 3; ++i)
                ok = ok && ZT_NW_GetCurrCellInfo(&cell) == -1;
            int out[5];
            std::fill(out, out + 5, 9);
            ok = ok && get_lte_cellinfo(out, out + 1, out + 2, out + 3, out + 4) == 0 && out[0] == 9;
            child_exit(ok);
        },
        ::testing::ExitedWithCode(kChildOk), "");
}

// Needs a fresh process, because the once-only initialisation can't be undone. The WDS and DSI
// counts must not move: the refusal comes before any request to the modem.
TEST_F(ZtApi, StartBeforeInitializeFailsAndCreatesNoHandle) {
    EXPECT_EXIT(
        {
            int before = qmi_count("REQ wds") + qmi_count("DSI");
            bool ok = ZT_WWAN_StartDataCall(1) == -1 && logged("need exec ZT_WWAN_Initialize previous.") &&
                      qmi_count("REQ wds") + qmi_count("DSI") == before;
            child_exit(ok);
        },
        ::testing::ExitedWithCode(kChildOk), "");
}

// Initialising and making a first setting on profile 1 must repair the whole set of profiles, not
// just the one addressed. Afterwards profiles 3 and 6 carry their own numbers as context. The last
// count is still eight, one per profile, after profile 2 is used as well, so the check is not
// repeated for later handles.
TEST_F(ZtApi, FirstHandleRecreatesAProfileWithTheWrongContext) {
    EXPECT_EXIT(
        {
            modem().update([](sim::ModemState &s) {
                // Profiles 1 to 8 first get the context equal to their own number, which leaves
                // exactly two deviations: profile 3 with the wrong context and profile 6 missing.
                for (int n = 1; n <= 8; ++n)
                    s.profiles[n].ctx = n;
                s.profiles[3].ctx = 5;
                s.profiles.erase(6);
            });
            bool ok = ZT_WWAN_Initialize() == 0 && ZT_WWAN_SetAuthPref(1, E_ZT_AUTH_PREF_PAP_ONLY_ALLOWED) == 0;
            ok = ok && qmi_count("REQ wds 41") == 1 && qmi_count("REQ wds 39") == 2;
            ok = ok && ctl("profile 3").find("ctx=3") != std::string::npos &&
                 ctl("profile 6").find("ctx=6") != std::string::npos;
            ok = ok && ZT_WWAN_SetAuthPref(2, E_ZT_AUTH_PREF_PAP_ONLY_ALLOWED) == 0 && qmi_count("REQ wds 43") == 8;
            child_exit(ok);
        },
        ::testing::ExitedWithCode(kChildOk), "");
}

// The request count traces the cache. Two empty answers cost two requests since an empty IMEI is
// not kept; the first real one makes three. Five more reads and the ESN query add none, even
// though the modem's IMEI has changed meanwhile. Once the service has gone and come back, one more
// read makes four and brings the new value.
TEST_F(ZtApi, SerialNumbersAreReadOncePerModemStartAndAgainWhenItIsBack) {
    EXPECT_EXIT(
        {
            auto imei = [] {
                // The marker keeps a failed call apart from a successful one that returns an empty
                // IMEI, which the first check depends on.
                char out[20] = {};
                return ZT_DEV_GetImei(out, sizeof out) == 0 ? std::string(out) : std::string("<failed>");
            };
            ctl("set imei \"\"");
            bool ok = imei().empty() && imei().empty() && qmi_count("REQ dms 37") == 2;
            if (!ok)
                std::fprintf(stderr, "an empty IMEI is not kept\n");
            ctl("set imei 111111111111111");
            ok = ok && imei() == "111111111111111";
            ctl("set imei 222222222222222");
            for (int i = 0; i < 5; ++i)
                ok = ok && imei() == "111111111111111";
            char esn[8] = {};
            ok = ok && ZT_DEV_GetEsn(esn, sizeof esn) == 0 && esn[0] == 0 && qmi_count("REQ dms 37") == 3;
            if (!ok)
                std::fprintf(stderr, "read once although the modem reports no ESN\n");

            ctl("down dms");
            ok = ok && wait_for([] { return logged("QMI dms client released with err code"); });
            ok = ok && imei() == "111111111111111";
            if (!ok)
                std::fprintf(stderr, "the last IMEI is given while the modem is away\n");
            ctl("up dms");
            ok = ok && imei() == "222222222222222" && qmi_count("REQ dms 37") == 4;
            ok = ok && imei() == "222222222222222" && qmi_count("REQ dms 37") == 4;
            auto back_up = [] {
                // Counts the matching records instead of asking whether one exists, since the test
                // expects exactly two of them after the service has gone and returned once.
                std::vector<std::string> r = records();
                return std::count_if(r.begin(), r.end(), [](const std::string &l) {
                    return l.find("QMI dms service is back up.") != std::string::npos;
                });
            };
            ok = ok && back_up() == 2;
            if (!ok)
                std::fprintf(stderr, "read again once the modem is back\n");
            child_exit(ok);
        },
        ::testing::ExitedWithCode(kChildOk), "");
}

// The new IMEI is set before the restart and must stay hidden behind the kept one until the
// library loses its client. That loss is noticed at some later moment, so the last check polls.
TEST_F(ZtApi, AfterTheSimulatorRestartsTheImeiIsReadAgain) {
    EXPECT_EXIT(
        {
            auto imei = [] {
                // A query that fails while the modem is restarting gives the marker, which matches
                // no expected IMEI, so the polling below simply tries again.
                char out[20] = {};
                return ZT_DEV_GetImei(out, sizeof out) == 0 ? std::string(out) : std::string("<failed>");
            };
            bool ok = imei() == "866123456789012";
            ctl("set imei 866999000111222"); /* kept by the modem across its restart */
            ok = ok && imei() == "866123456789012" && restart_world();
            if (!ok)
                std::fprintf(stderr, "no restart\n");
            /* The library notices the end of its DMS client, then reads the IMEI anew. */
            ok = ok && wait_for([&] { return imei() == "866999000111222"; });
            if (!ok)
                std::fprintf(stderr, "the IMEI of the restarted modem is read\n");
            child_exit(ok);
        },
        ::testing::ExitedWithCode(kChildOk), "");
}

} // namespace
} // namespace cell_test
