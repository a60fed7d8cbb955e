/*
 * Supervision loop (gps_handle_loop, its own thread): switches the receiver on, then once a
 * second runs gps_handle_pass. The pass parses the slots into the position model and applies
 * the on/off policy:
 *   - bike on or movement flagged: receiver on, off-time and restart delay back to 300 s;
 *   - receiver off longer than the restart delay: on again;
 *   - 300 s on without more than 2 satellites, or 300 fixes at an unchanged position: off,
 *     the model's fix cleared, the restart delay 300 s longer.
 * The counters belong to the supervision thread (tests step the pass from theirs, with the
 * loop not started); sleeps go through the clock seam.
 */
#include <cstdio>

#include "gnss/gnss_internal.h"
#include "core/thread.h"
#include "links/bike_state.h"
#include "motion/motion.h"
#include "platform/host/os/iot_os.h"

namespace {

constexpr int kLimitSeconds = 300;      /* weak sky or stand-still before the receiver goes off */
constexpr int kRestartStep = 300;       /* restart delay: first value and growth per stop */
constexpr int kMinSatellites = 2;       /* more than this in use is a usable sky */

gnss::LoopCounters g_loop{0, kRestartStep, 0};

void *gps_handle_loop(void *) {
    Thread_set_name("gps");
    gps_module_ctl(1);
    for (;;) {
        gnss::gps_handle_pass();
        iot_sleep(1);
    }
    return nullptr;
}

/* The stop step: receiver off and the fix forgotten (the previous position stays). */
void stop_receiver() {
    printf("satellites_countV_3_cnt %d...\r\n", g_loop.weak_sky_seconds);
    printf("gps_update_count %d...\r\n", gnss::model_snapshot().gps_update_count);
    g_loop.restart_delay += kRestartStep;
    gps_module_ctl(0);
    g_loop.weak_sky_seconds = 0;
    {
        gnss::ModelWriter w;
        w.m.satellites_countV = 0;
        w.m.azimuthV = 0;
        w.m.altitudeV = 0;
        w.m.latitudeV = 0;
        w.m.longitudeV = 0;
        w.m.gps_update_count = 0;
    }
    printf(" --- Stop GPS ,Preparing to reload GPS \n");
}

} // namespace

namespace gnss {

void gps_handle_pass() {
    if (get_system_status() == 1 || get_ebike_move_status() == 1) {
        set_ebike_move_status(0);
        gps_module_ctl(1);
        g_loop.off_seconds = 0;
        g_loop.restart_delay = kRestartStep;
    } else if (g_loop.off_seconds > g_loop.restart_delay) {
        gps_module_ctl(1);
        g_loop.off_seconds = 0;
    }
    if (!receiver_on()) {
        g_loop.off_seconds++;
        g_loop.weak_sky_seconds = 0;
        {
            ModelWriter w;
            w.m.gps_update_count = 0;
        }
        printf("gps_stop_interval_cnt %d...\r\n", g_loop.off_seconds);
        return;
    }
    char slots[GPS_NMEA_SLOTS * GPS_NMEA_SLOT_LEN];
    if (rb200_loc_get_nmea_info(slots) == 0)
        check_gps_nmea_data(slots);
    PositionModel m = model_snapshot();
    if (m.satellites_countV > kMinSatellites)
        g_loop.weak_sky_seconds = 0;
    else
        g_loop.weak_sky_seconds++;
    if (g_loop.weak_sky_seconds >= kLimitSeconds || m.gps_update_count >= kLimitSeconds)
        stop_receiver();
}

LoopCounters loop_counters() { return g_loop; }
void loop_reset() { g_loop = LoopCounters{0, kRestartStep, 0}; }

} // namespace gnss

extern "C" {

int init_gps(void) {
    gnss::model_reset();
    Thread_start(gps_handle_loop, nullptr);
    return 1;
}

int deinit_gps(void) { return 1; }

} // extern "C"
