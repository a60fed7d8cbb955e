/* Shared bench of the cellular tests (see bench.h). */
#include "bench.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "cellular/lte.h"
#include "cellular/lte_state.h"
#include "core/config.h"
#include "lib/zt_common_api/zt_common_api.h"
#include "lib/zt_common_api/zt_internal.h"
#include "platform/host/os/iot_os.h"
#include "sim/modem/modem_peer.h"
#include "sim/world/world.h"
#include "support/sandbox.h"

namespace cell_test {
namespace {

// Guards g_hold and g_holder, which the test thread sets and the sleeping threads read.
std::mutex g_hold_mu;
std::condition_variable g_hold_cv;
bool g_hold = false;
std::thread::id g_holder;

// Stands in for the sleep of the code under test, so its waits cost no real time. While a hold is
// on, threads other than the holder park here at their next sleep, which lets a test freeze
// background work at a known kind of point.
void no_sleep(uint32_t) {
    std::unique_lock<std::mutex> lk(g_hold_mu);
    g_hold_cv.wait(lk, [] { return !g_hold || std::this_thread::get_id() == g_holder; });
    lk.unlock();
    // Loops that poll by sleeping would otherwise spin without giving other threads a turn.
    std::this_thread::yield();
}
const IotClockSeam kSeam{nullptr, nullptr, no_sleep};

std::string g_default_ini;
std::string g_root_to_remove;

/* Death-test children end with exit() and never tear the environment down: remove their root. */
void remove_root_at_exit() {
    if (g_root_to_remove.empty() || (getenv("IOT_TEST_KEEP") && std::string(getenv("IOT_TEST_KEEP")) == "1"))
        return;
    // With an error code, remove_all reports failure without throwing, which matters in an exit
    // handler.
    std::error_code ec;
    std::filesystem::remove_all(g_root_to_remove, ec);
}

// One sandbox and one world with just the modem peer serve all tests of the program;
// CellTest::SetUp brings them back to a known state between tests.
class ModemEnv : public ::testing::Environment {
public:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        sandbox = std::make_unique<iot_test::SandboxRoot>();
        world = std::make_unique<sim::World>(sandbox->path());
        ASSERT_TRUE(world->start({"modem"}));
        peer = dynamic_cast<sim::ModemPeer *>(world->peer("modem"));
        ASSERT_NE(peer, nullptr);
        ASSERT_EQ(chdir(sandbox->path().c_str()), 0);
        // Taken before any test rewrites the file, because set_config builds each configuration
        // from this text.
        g_default_ini = sandbox->read("/iot/conf/iot.ini");
        g_root_to_remove = sandbox->path();
        std::atexit(remove_root_at_exit);
        iot_clock_set_seam(&kSeam);
        init_iotconfig();
    }
    void TearDown() override {
        // The real clock functions come back before the world is stopped.
        iot_clock_set_seam(nullptr);
        if (world)
            world->stop();
    }
    std::unique_ptr<iot_test::SandboxRoot> sandbox;
    std::unique_ptr<sim::World> world;
    sim::ModemPeer *peer = nullptr;
};

// Registered during static initialisation, before main runs the tests. The framework owns the
// object and deletes it, so this pointer must not be deleted.
ModemEnv *g_env = static_cast<ModemEnv *>(::testing::AddGlobalTestEnvironment(new ModemEnv));

} // namespace

sim::Modem &modem() { return g_env->peer->modem(); }
const std::string &root() { return g_env->sandbox->path(); }
std::string ctl(const std::string &line) { return g_env->world->control("modem " + line); }
void stop_modem() { g_env->world->stop(); }

bool restart_world() {
    g_env->world->stop();
    if (!g_env->world->start({"modem"}))
        return false;
    g_env->peer = dynamic_cast<sim::ModemPeer *>(g_env->world->peer("modem"));
    return g_env->peer != nullptr;
}

void restart_dms() {
    ctl("down dms");
    EXPECT_TRUE(wait_for([] { return zt_qmi_dms_connected() == 0; })) << "the DMS client is released";
    ctl("up dms");
}

// Checks about every 10 ms in real time and once more at the end, so a condition met during the
// last sleep still counts and a zero timeout still tests once.
bool wait_for(const std::function<bool()> &cond, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

// The calling thread becomes the one that may still sleep freely. Waking all waiters makes them
// check the flag again, which frees them on release.
void hold_other_threads(bool hold) {
    std::lock_guard<std::mutex> lk(g_hold_mu);
    g_hold = hold;
    g_holder = std::this_thread::get_id();
    g_hold_cv.notify_all();
}

void child_exit(bool ok) {
    std::fflush(stdout);
    // _exit skips exit handlers and stream flushing, so both are done by hand first.
    remove_root_at_exit();
    _exit(ok ? kChildOk : 1);
}

// Lets the parked threads run and expects one of them to end the process. If none does within ten
// seconds, exit code 2 marks the failure.
void release_and_wait_for_exit() {
    hold_other_threads(false);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    std::exit(2);
}

bool wait_call_idle() {
    return wait_for(
        [] {
            E_ZT_WWAN_CALL_STATUS_T st = E_ZT_WWAN_CALL_STATUS_CONNECTED;
            // A failed query also counts as idle.
            return ZT_WWAN_GetDataState(1, &st) != 0 || st == E_ZT_WWAN_CALL_STATUS_IDLE;
        },
        1000);
}

static int count_prefix(const std::vector<std::string> &log, const std::string &prefix) {
    int n = 0;
    for (const std::string &l : log)
        n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
}
int at_count(const std::string &prefix) {
    // The log is shared with the modem's own threads, so it is read under the modem's mutex.
    std::lock_guard<std::mutex> lk(modem().mu);
    return count_prefix(modem().at_log, prefix);
}
int qmi_count(const std::string &prefix) {
    std::lock_guard<std::mutex> lk(modem().mu);
    return count_prefix(modem().qmi_log, prefix);
}

void set_config(const std::string &extra_lines) {
    /* The first line of a key wins: an extra line replaces the default one. */
    std::string out, line;
    std::istringstream in(g_default_ini);
    while (std::getline(in, line)) {
        // The key is compared with its equals sign and only at the start of an extra line. With
        // "MqttPort=1884" as the extra line, the default "MqttPort=1883" is dropped but
        // "MqttTestPort=1883" stays. Lines without an equals sign, such as the section header, are
        // kept.
        size_t eq = line.find('=');
        if (eq != std::string::npos && extra_lines.find("\n" + line.substr(0, eq + 1)) == std::string::npos &&
            extra_lines.rfind(line.substr(0, eq + 1), 0) != 0)
            out += line + "\n";
        else if (eq == std::string::npos)
            out += line + "\n";
    }
    g_env->sandbox->write("/iot/conf/iot.ini", out + extra_lines);
    init_iotconfig();
}

std::string read_file(const std::string &device_path) { return g_env->sandbox->read(device_path); }

void CellTest::SetUp() {
    // The old data call is ended and given up to a second to go idle before the modem is reset, so
    // that its closing does not spill into the new test.
    ZT_WWAN_StopDataCall(1);
    wait_call_idle();
    modem().reset();
    set_config("");
    set_TestMode(0);
    /* Let the indications of the reset arrive before the LTE manager starts from zero. */
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cellular::reset_lte_state();
}

} // namespace cell_test
