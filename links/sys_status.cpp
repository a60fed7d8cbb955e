/*
 * The once-a-second staleness check of the bike state, run by the supervision loop. Silence
 * counters count seconds since the display's last system status and each pack's last state
 * of charge; a silent bike blanks mc_info and the bike-on bit, a silent pack 1 blanks the whole
 * battery record, a silent pack 2 or 3 only its enable byte. The counters are atomics: the
 * GD32 handler thread resets them, the supervision loop counts them up.
 */
#include <atomic>
#include <cstring>

#include "cloud/cloud_commands.h"
#include "core/config.h"
#include "links/bike_state.h"

namespace {

constexpr uint32_t kBikeSilentAfter = 4;  /* above this count: 5 s without 0xf107 */
constexpr uint32_t kPackSilentAfter = 19; /* above this count: 20 s without 0xf507 */

std::atomic<uint32_t> sys_status_count{0};
std::atomic<uint32_t> bms_status_count[3];

} // namespace

namespace links {
void bike_sys_status_seen(void) { sys_status_count.store(0, std::memory_order_relaxed); }
void bike_pack_seen(int pack) {
    if (pack >= 1 && pack <= 3) bms_status_count[pack - 1].store(0, std::memory_order_relaxed);
}
} // namespace links

extern "C" int check_sys_status(void) {
    if (get_workingMode() != 1 && get_TestMode() != 1) return 0;
    if (get_ota_mode()) return 0;

    if (sys_status_count.fetch_add(1, std::memory_order_relaxed) + 1 > kBikeSilentAfter) {
        links::bike_bits_set(BIKE_BIT_ON, false);
        clear_mc_info_t();
    }
    bool pack1_silent = bms_status_count[0].fetch_add(1, std::memory_order_relaxed) + 1 > kPackSilentAfter;
    bool pack2_silent = bms_status_count[1].fetch_add(1, std::memory_order_relaxed) + 1 > kPackSilentAfter;
    bool pack3_silent = bms_status_count[2].fetch_add(1, std::memory_order_relaxed) + 1 > kPackSilentAfter;

    links::BikeStateWriter w;
    if (pack1_silent) std::memset(&w.battery, 0xFF, sizeof w.battery);
    if (pack2_silent) w.battery.Battery2Enable = 0xFF;
    if (pack3_silent) w.battery.Battery3Enable = 0xFF;
    unsigned sum = unsigned(w.battery.Battery1Enable) + w.battery.Battery2Enable + w.battery.Battery3Enable;
    switch (sum) {
    case 511: w.battery.BatteryNumber = 1; break;
    case 257: w.battery.BatteryNumber = 2; break;
    case 3: w.battery.BatteryNumber = 3; break;
    default: w.battery.BatteryNumber = 0; break;
    }
    return 0;
}
