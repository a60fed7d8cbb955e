/*
 * Alarm timers of the module library.
 *
 * Device builds: POSIX timers on CLOCK_BOOTTIME_ALARM (counting through suspend and waking
 * the system), each expiry starting the callback on a new thread.
 *
 * Host builds never arm the machine's wake alarms. Each timer is a thread that sleeps its
 * interval through the clock seam (iot_sleep_ms), so a bench box wakes after the real interval
 * and a test decides how long an interval takes, and then starts the callback on a new thread.
 * A disabled timer's thread ends when its current sleep ends, without firing. State: the table
 * of live timers, under one mutex; each timer's own state is shared with its thread.
 */
#include "lib/zt_common_api/lpm/zt_lpm_api.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include "lib/zt_common_api/zt_internal.h"

namespace {
/* The argument checks of ZT_Posix_Timer_Enable, shared by the host and the device timers. */
bool enable_args_ok(const timer_t *timer_id, zt_posix_timer_cb callback, int peridic) {
    if (!timer_id || !callback) {
        ZT_LOG(0, "Posix Time Param is NUll.");
        return false;
    }
    if (peridic != 0 && peridic != 1) {
        ZT_LOG(0, "Param timer_id is Invalid, peridic");
        return false;
    }
    return true;
}
} // namespace

#ifdef IOT_HOST_BUILD
#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "platform/host/os/iot_os.h"

namespace {

struct HostTimer {
    zt_posix_timer_cb callback;
    int params;
    uint32_t interval_ms;
    bool periodic;
    std::atomic<bool> cancelled{false};
};

std::mutex g_mu;
std::map<uintptr_t, std::shared_ptr<HostTimer>> g_timers;
uintptr_t g_next_id = 1;

void run_timer(std::shared_ptr<HostTimer> t) {
    do {
        iot_sleep_ms(t->interval_ms);
        if (t->cancelled.load())
            return;
        zt_posix_timer_cb cb = t->callback;
        int params = t->params;
        std::thread([cb, params] { cb(params); }).detach();
    } while (t->periodic);
}

} // namespace

extern "C" {

int ZT_Posix_Timer_Enable(timer_t *timer_id, zt_posix_timer_cb callback, int cb_params, int interval, int peridic) {
    if (!enable_args_ok(timer_id, callback, peridic))
        return -1;
    if (interval <= 0) {
        ZT_LOG(0, "Failed to Settime, errno:%d", EINVAL);
        return -1;
    }
    auto t = std::make_shared<HostTimer>();
    t->callback = callback;
    t->params = cb_params;
    t->interval_ms = uint32_t(interval) * 1000u;
    t->periodic = peridic == 1;
    uintptr_t id;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        id = g_next_id++;
        g_timers[id] = t;
    }
    std::thread(run_timer, t).detach();
    *timer_id = reinterpret_cast<timer_t>(id);
    return 0;
}

int ZT_Posix_Timer_Disable(timer_t *timer_id) {
    if (!timer_id)
        return -1;
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_timers.find(reinterpret_cast<uintptr_t>(*timer_id));
    if (it == g_timers.end())
        return -1;
    it->second->cancelled.store(true);
    g_timers.erase(it);
    return 0;
}

} // extern "C"

#else /* device build */

namespace {
struct TimerCall {
    zt_posix_timer_cb callback;
    int params;
};
void on_expiry(union sigval v) {
    auto *c = static_cast<TimerCall *>(v.sival_ptr);
    c->callback(c->params);
}
} // namespace

extern "C" {

int ZT_Posix_Timer_Enable(timer_t *timer_id, zt_posix_timer_cb callback, int cb_params, int interval, int peridic) {
    if (!enable_args_ok(timer_id, callback, peridic))
        return -1;
    /* Kept for the life of the timer (timers are created once at start-up). */
    auto *call = new TimerCall{callback, cb_params};
    struct sigevent ev;
    memset(&ev, 0, sizeof ev);
    ev.sigev_notify = SIGEV_THREAD;
    ev.sigev_notify_function = on_expiry;
    ev.sigev_value.sival_ptr = call;
    if (timer_create(CLOCK_BOOTTIME_ALARM, &ev, timer_id) != 0) {
        ZT_LOG(0, "Failed to Create Timer, errno:%d", errno);
        delete call;
        return -1;
    }
    struct itimerspec its;
    memset(&its, 0, sizeof its);
    its.it_value.tv_sec = interval;
    its.it_interval.tv_sec = peridic ? interval : 0;
    if (timer_settime(*timer_id, 0, &its, nullptr) != 0) {
        ZT_LOG(0, "Failed to Settime, errno:%d", errno);
        return -1;
    }
    return 0;
}

int ZT_Posix_Timer_Disable(timer_t *timer_id) { return timer_id ? timer_delete(*timer_id) : -1; }

} // extern "C"

#endif
