/* Fleet spreading settings and their random draw (fleet_spread.h). */
#include "cloud/fleet_spread.h"

#include <atomic>
#include <mutex>
#include <random>

#include "core/config.h"
#include "core/ini.h"

namespace cloud {
namespace {

std::atomic<SpreadDraw> g_draw{nullptr};

int generator_draw(int n) {
    static std::mutex mu;
    static std::mt19937 rng{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mu);
    return std::uniform_int_distribution<int>(0, n - 1)(rng);
}

} // namespace

bool redial_jitter_on() { return iniGetInt(IOT_CFG_SECTION, "MqttRedialJitter", 0) == 1; }
bool report_phase_on() { return iniGetInt(IOT_CFG_SECTION, "ReportRandomPhase", 0) == 1; }

int spread_draw(int n) {
    if (n < 2)
        return 0;
    SpreadDraw d = g_draw.load();
    int v = d ? d(n) : generator_draw(n);
    return v < 0 ? 0 : v >= n ? n - 1 : v;
}

void set_spread_draw(SpreadDraw draw) { g_draw = draw; }

} // namespace cloud
