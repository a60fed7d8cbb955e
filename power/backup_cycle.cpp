/*
 * State of the low-power manager, shared by the cycle thread, the FIFO monitor (wake
 * handler), the alarm threads and the launcher's calls: m_lpm, sys_sleeping and m_disable_rtc
 * are atomics; the wait start belongs to the cycle thread alone.
 */
#include "power/backup_cycle.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/companion.h"
#include "cellular/identity.h"
#include "cellular/lte.h"
#include "cloud/mqtt_session.h"
#include "core/config.h"
#include "core/log.h"
#include "core/thread.h"
#include "gnss/gnss.h"
#include "lib/zt_common_api/lpm/zt_lpm_api.h"
#include "platform/host/os/iot_os.h"
#include "power/power.h"

// All zeros means no valid record yet, so the box counts as on main power until the launcher
// writes one.
uint8_t mBakBatInfo[IOT_BAKBAT_INFO_LEN] = {0}; /* C linkage from power.h */
static_assert(sizeof mBakBatInfo == 6, "the launcher writes a 6-byte record");

namespace power {
namespace {

std::atomic<int> g_lpm{IOT_LPM_MAIN_POWER};
std::atomic<int> g_sys_sleeping{0};
// While this is 1, every pass falls back to IOT_LPM_MAIN_POWER and the cycle never leaves it.
std::atomic<int> g_disable_rtc{0};
std::atomic<const CyclePorts *> g_ports{nullptr};
int64_t g_wait_start = 0; /* cycle thread only */
timer_t g_timer{};
// Tells a repeated lpm_setup whether g_timer holds a live timer that must be cancelled before
// arming a new one.
bool g_timer_armed = false;

int real_mqtt_up() { return get_mqtt_status() == 1; }
int real_gps_fix() {
    uint8_t rec[IOT_GPS_RECORD_LEN];
    memset(rec, 0, sizeof rec);
    // The record is thrown away; only the return value 1 counts as a fix.
    return iot_get_gps_info(rec) == 1;
}
void real_radio(int on) { lte_connect_ctl(on); }
void real_gnss(int on) { iot_onoff_pwr(0, on); }
void real_airplane(int on) { on ? network_set_airplane_on() : network_set_airplane_off(); }
void real_watchdog(int on) { iot_ctl_mcu_watchdog(on); }

const CyclePorts kServicePorts{real_mqtt_up, real_gps_fix, real_radio, real_gnss, real_airplane, real_watchdog};

/* Switch radio and GNSS off and suspend. */
void leave_for_sleep() {
    // The suspend itself is left to the caller, which follows this with goto_sleep.
    iot_sleep(1);
    ports().radio(0);
    ports().gnss(0);
}

void on_wake_event(e_zt_lpm_wakeup_type event) { zt_wakeup_hander(int(event)); }

void *rp200_backup_battery_handle(void *) {
    Thread_set_name("backup battery");
    cycle_start();
    for (;;) {
        cycle_pass();
        iot_sleep(kPassPeriodS);
    }
    return nullptr;
}

} // namespace

const CyclePorts &service_ports() { return kServicePorts; }
// Keeps the pointer, not a copy, so the struct must outlive every pass and wake handler that may
// use it.
void set_ports(const CyclePorts *p) { g_ports.store(p); }
const CyclePorts &ports() {
    const CyclePorts *p = g_ports.load();
    return p ? *p : kServicePorts;
}

int64_t wait_start() { return g_wait_start; }
int rtc_disabled() { return g_disable_rtc.load(); }
void set_lpm(int state) { g_lpm.store(state); }

void lpm_setup(int interval_s) {
    g_sys_sleeping.store(0);
    printf("%s *** mBackupBattery_interval:%d \n", __func__, interval_s);
    ZT_Lpm_Init(on_wake_event);
    if (g_timer_armed) {
        ZT_Posix_Timer_Disable(&g_timer);
        g_timer_armed = false;
    }
    // init_lpm passes minutes times 60, so an interval of 1 arms a repeating 60 s timer, while 0
    // lands in the other branch and disables the cycle.
    if (interval_s > 5) {
        g_disable_rtc.store(0);
        g_timer_armed = ZT_Posix_Timer_Enable(&g_timer, posix_timer_hander, interval_s, interval_s, 1) == 0;
    } else {
        g_disable_rtc.store(1);
    }
}

void cycle_start() {
    g_lpm.store(IOT_LPM_MAIN_POWER);
    g_wait_start = 0;
}

void cycle_pass() {
    // Checked before the state, so the return of main power ends a wait or sleep state at the next
    // pass, whatever the wake handlers stored.
    if (iot_check_main_battery_mode() == 1 || check_factory_booting() == 0 || g_disable_rtc.load() == 1) {
        g_lpm.store(IOT_LPM_MAIN_POWER);
        return;
    }
    int state = g_lpm.load();
    // The first pass on backup power goes straight on into the IOT_LPM_BEGIN case below, without
    // losing a 5 s period.
    if (state == IOT_LPM_MAIN_POWER) {
        state = IOT_LPM_BEGIN;
        g_lpm.store(state);
    }
    const CyclePorts &p = ports();
    switch (state) {
    case IOT_LPM_BEGIN:
        p.gnss(1);
        p.radio(1);
        g_lpm.store(IOT_LPM_WAITING_NET_GPS);
        g_wait_start = iot_time();
        iot_onoff_pwr(9, 0); /* items 9 and 5 are not switchable here */
        iot_onoff_pwr(5, 0);
        mlog(IOT_LOG_TRACE, "%d/%s, IOT_LPM_BEGIN \n", __LINE__, __func__);
        break;
    case IOT_LPM_WAITING_NET_GPS: {
        int64_t now = iot_time();
        // A start of 50 followed by a clock set to 1700000000 would look like a wait of 1699999950
        // s and force sleep at once; moving the start makes it 0 and grants the full wait again.
        if (now > kClockSetEpoch && g_wait_start <= kClockSetEpoch)
            g_wait_start = now; /* the clock was set during the wait */
        int64_t waited = now - g_wait_start;
        printf("Waiting goto sleep %lu/%d  ******\n", (unsigned long)waited, int(kMaxWaitS));
        // The comparison is strict: 360 s still waits, 361 s gives up and sleeps even without MQTT
        // or a fix.
        if (waited > kMaxWaitS) {
            leave_for_sleep();
            p.watchdog(0);
            mlog(IOT_LOG_TRACE, "%d/%s, IOT_LPM_WAITING_NET_GPS timeout, goto sleep \n", __LINE__, __func__);
            g_lpm.store(IOT_LPM_SLEEP);
            goto_sleep();
        } else if (!p.mqtt_up()) {
            mlog(IOT_LOG_TRACE, "%d/%s, IOT_LPM_WAITING_NET_GPS waiting mqtt connect \n", __LINE__, __func__);
        } else if (!p.gps_fix()) {
            mlog(IOT_LOG_TRACE, "%d/%s, IOT_LPM_WAITING_NET_GPS waiting GPS ok \n", __LINE__, __func__);
        } else {
            leave_for_sleep();
            g_lpm.store(IOT_LPM_SLEEP);
            p.watchdog(0);
            goto_sleep();
            mlog(IOT_LOG_TRACE, "%d/%s, LPW Submit success ... ..., goto Sleep\n", __LINE__, __func__);
        }
        break;
    }
    // Reached on each pass until a wake path or main power changes the state, so the suspend
    // request is repeated every period the thread gets to run.
    case IOT_LPM_SLEEP:
        p.watchdog(0);
        goto_sleep();
        break;
    default:
        break;
    }
}

} // namespace power

extern "C" {

int get_lpm_status(void) { return power::g_lpm.load(); }
int get_sys_sleeping(void) { return power::g_sys_sleeping.load(); }

int iot_check_main_battery_mode(void) {
    /* The launcher writes the record from its own thread: read each byte once. */
    uint8_t lo = __atomic_load_n(&mBakBatInfo[0], __ATOMIC_RELAXED);
    uint8_t hi = __atomic_load_n(&mBakBatInfo[1], __ATOMIC_RELAXED);
    uint8_t on_backup = __atomic_load_n(&mBakBatInfo[3], __ATOMIC_RELAXED);
    // Bytes 1, 0, 0, 1 give 0 (backup); 0, 0, 0, 1 give 1, because the flag means nothing in an
    // invalid record.
    return (lo | hi) != 0 && on_backup == 1 ? 0 : 1;
}

void goto_sleep(void) {
    power::ports().airplane(1);
    // The lock goes before autosleep comes on, since a held wake lock keeps the kernel from
    // suspending.
    Zt_wakelock_unlock(power::kLockName, power::kLockLen);
    Zt_autosleep_enable();
    power::g_sys_sleeping.store(1);
    if (get_enable_check_nv() == 1)
        disable_usb();
    printf("\n\n\n\n\n%d/%s >>>>>>>>>>>>>>>>>>>goto sleep success\n\n\n\n\n\n\n\n", __LINE__, __func__);
}

void disable_sleep(void) {
    // Both wake paths and the forced wake come through here, so a box that is already awake keeps
    // its airplane mode and lock untouched.
    if (power::g_sys_sleeping.load() != 1)
        return;
    power::ports().airplane(0);
    // Taken while autosleep is still on, so the kernel cannot suspend again before the "off" is
    // written.
    Zt_wakelock_lock(power::kLockName, power::kLockLen);
    power::g_sys_sleeping.store(0);
    Zt_autosleep_disable();
}

/* Leaves sleep for a wake period: the next pass begins a new wait. */
static void wake_up() {
    int sleeping = IOT_LPM_SLEEP;
    // Only a sleeping cycle is restarted. An event during IOT_LPM_WAITING_NET_GPS leaves the state
    // and the wait's start alone, so repeated events cannot stretch the 360 s limit.
    power::g_lpm.compare_exchange_strong(sleeping, IOT_LPM_BEGIN);
    disable_sleep();
    power::ports().gnss(1);
    power::ports().radio(1);
}

void zt_wakeup_hander(int event) {
    mlog(IOT_LOG_TRACE, zt_lpm_event_text(event), event);
    printf("\n\n%d/%s Wakeup entry <<<<<<<<< %d \n\n", __LINE__, __func__, event);
    // Codes outside 4 to 6 are logged and otherwise ignored.
    if (event < E_ZT_LPM_WAKEUP_MCU_GPIO_SUSPEND || event > E_ZT_LPM_WAKEUP_RTC_ALARM)
        return;
    power::ports().watchdog(1);
    printf("\n\n\n\n\n%d/%s Wakeup success <<<<<<<<< %d \n\n\n\n\n\n\n\n", __LINE__, __func__, event);
    wake_up();
}

void posix_timer_hander(int) {
    mlog(IOT_LOG_TRACE, "%d/%s entry.\n", __LINE__, __func__);
    if (power::g_lpm.load() == IOT_LPM_MAIN_POWER) {
        mlog(IOT_LOG_TRACE, "%d/%s main battery online, don't report.\n", __LINE__, __func__);
        return;
    }
    printf("\n\n\n\n\n%d/%s Wakeup success <<<<<<<<< rtc \n\n\n\n\n\n\n\n", __LINE__, __func__);
    // Runs before the watchdog call because the real one sleeps 700 ms in all (500, 100 and 100)
    // before it returns.
    wake_up();
    power::ports().watchdog(1);
}

void mcu_force_disable_sleeping(void) {
    // Unlike wake_up, this overwrites any state, so a wait in progress starts over with a fresh
    // 360 s; on main power the next pass sets the state back.
    power::g_lpm.store(IOT_LPM_BEGIN);
    disable_sleep();
    power::ports().gnss(1);
    power::ports().radio(1);
    mlog(IOT_LOG_TRACE, "%d/%s,mcu_force_disable_sleeping \n", __LINE__, __func__);
    printf("\n\n\n\n\n%d/%s MCU PING force Wakeup success <<<<<<<<< rtc \n\n\n\n\n\n\n\n", __LINE__, __func__);
}

void init_lpm(void) {
    static std::atomic<bool> started{false};
    // The exchange returns the earlier value, so of two simultaneous callers just one goes on.
    if (started.exchange(true))
        return; /* one manager per process */
    power::lpm_setup(get_backupbattery_interval() * 60);
    Thread_start(power::rp200_backup_battery_handle, nullptr);
    Zt_wakelock_create(power::kLockName, power::kLockLen);
}

} // extern "C"
