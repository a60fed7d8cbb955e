/* Shared bench of the GNSS tests (see gnss_bench.h). */
#include "gnss_bench.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/host/os/iot_os.h"
#include "sim/modem/loc_service.h"
#include "sim/world/world.h"
#include "support/sandbox.h"

namespace gnss_test {
namespace {

// The sandbox must exist before the world, which runs on its path, and must outlive it; TearDown
// therefore switches the receiver off, stops the world and only then drops the folder.
class WorldEnv : public ::testing::Environment {
public:
    void SetUp() override {
        sandbox = std::make_unique<iot_test::SandboxRoot>();
        world = std::make_unique<sim::World>(sandbox->path());
        ASSERT_TRUE(world->start({"modem", "gnss"}));
    }
    void TearDown() override {
        gps_module_ctl(0);
        if (world)
            world->stop();
        world.reset();
        sandbox.reset();
    }
    std::unique_ptr<iot_test::SandboxRoot> sandbox;
    std::unique_ptr<sim::World> world;
};

// Registered during static initialisation; googletest owns and deletes the object. root() and
// ctl() work only between its SetUp and TearDown.
WorldEnv *g_env = static_cast<WorldEnv *>(::testing::AddGlobalTestEnvironment(new WorldEnv));
// Never reset between tests, so a mark left in the slot by an earlier feed cannot match a new one.
int g_barrier = 0;

// The caller puts commas round the mark so that B1 is not found inside B12.
bool gll_slot_holds(const std::string &mark) {
    char slots[GPS_NMEA_SLOTS][GPS_NMEA_SLOT_LEN];
    if (rb200_loc_get_nmea_info(&slots[0][0]) != 0)
        return false;
    return std::strstr(slots[GPS_SLOT_GLL], mark.c_str()) != nullptr;
}

} // namespace

const std::string &root() { return g_env->sandbox->path(); }

std::string ctl(const std::string &line) { return g_env->world->control(line); }

// The checksum is the XOR of the body's characters as two upper-case hex digits: body "A" gives
// "$A*41" and the line end.
std::string sentence(const std::string &body) {
    uint8_t sum = 0;
    for (char c : body)
        sum ^= uint8_t(c);
    char tail[8];
    snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// The barrier takes over the GLL slot, so a GLL sentence in the text is no longer there to parse
// afterwards.
bool feed(const std::string &text) {
    std::string mark = "B" + std::to_string(++g_barrier);
    if (!sim::loc_feed(root(), text) || !sim::loc_feed(root(), sentence("GPGLL,,,,," + mark + ",V")))
        return false;
    // Polls about every millisecond, giving up after 3000 tries, at least three seconds.
    for (int i = 0; i < 3000; ++i) {
        if (gll_slot_holds("," + mark + ","))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void parse_slots() {
    char slots[GPS_NMEA_SLOTS * GPS_NMEA_SLOT_LEN];
    // A failed ASSERT leaves only this function; the calling test runs on.
    ASSERT_EQ(rb200_loc_get_nmea_info(slots), 0);
    check_gps_nmea_data(slots);
}

std::string capture(const std::string &name) {
    // A file that cannot be opened yields an empty string, not an error.
    std::ifstream in(std::string(IOT_SOURCE_DIR) + "/tests/data/nmea/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void GnssTest::SetUp() {
    iot_clock_set_seam(nullptr);
    // The receiver goes off before the resets, so that a running session does not refill what they
    // clear.
    gps_module_ctl(0);
    gnss::model_reset();
    gnss::store_reset();
    gnss::loop_reset();
}

void GnssTest::TearDown() {
    gps_module_ctl(0);
    iot_clock_set_seam(nullptr);
}

} // namespace gnss_test
