/*
 * Alarm notifications for the launcher, with their rate limits. They run on the caller's
 * thread; one mutex guards the two alarm states and their time stamps. Time stamps are
 * seconds of the monotonic clock (through the clock seam), so setting the wall clock neither
 * repeats nor swallows a notification.
 */
#include <mutex>

#include "core/companion.h"
#include "core/launcher_iface.h"
#include "motion/motion.h"
#include "platform/host/os/iot_os.h"
#include "power/power.h"

namespace {

constexpr int64_t kMoveRepeatS = 6;    /* "motion" at most this often */
constexpr int64_t kMoveStopAfterS = 60; /* "stop" no sooner after the last "motion" */
constexpr int64_t kFallRepeatS = 180;  /* "fall" at most this often */

struct AlarmState {
    bool active = false;    /* move_alarm_stats / fall_alarm_stats */
    bool stamped = false;   /* a time stamp is held */
    int64_t stamp_s = 0;
};

std::mutex g_mu;
AlarmState g_move, g_fall;

int64_t now_s() { return iot_monotonic_ms() / 1000; }
bool on_main_battery() { return iot_check_main_battery_mode() == 1; }

} // namespace

extern "C" {

void post_move_alarm_msg(void) {
    std::unique_lock<std::mutex> lk(g_mu);
    g_move.active = true;
    int64_t now = now_s();
    if (g_move.stamped && now - g_move.stamp_s < kMoveRepeatS)
        return;
    g_move.stamped = true;
    g_move.stamp_s = now;
    lk.unlock();
    if (on_main_battery())
        iot_notify_moving_lock(1);
    cb_event_msg("gsensor", "motion");
}

void post_move_alarm_stop_msg(void) {
    std::unique_lock<std::mutex> lk(g_mu);
    if (!g_move.active || (g_move.stamped && now_s() - g_move.stamp_s < kMoveStopAfterS))
        return;
    g_move = AlarmState{};
    lk.unlock();
    cb_event_msg("gsensor", "stop");
    if (on_main_battery())
        iot_notify_moving_unlock(1);
}

void post_fall_alarm_msg(void) {
    std::unique_lock<std::mutex> lk(g_mu);
    int64_t now = now_s();
    if (g_fall.active && now - g_fall.stamp_s < kFallRepeatS)
        return;
    g_fall.active = true;
    g_fall.stamped = true;
    g_fall.stamp_s = now;
    lk.unlock();
    cb_event_msg("gsensor", "fall");
}

void post_fall_alarm_normal_msg(void) {
    std::unique_lock<std::mutex> lk(g_mu);
    if (!g_fall.active)
        return;
    g_fall.active = false;
    lk.unlock();
    cb_event_msg("gsensor", "normal");
}

} // extern "C"
