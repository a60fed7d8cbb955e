/*
 * The backup-battery cycle: on backup power the box wakes (alarm timer or wake event),
 * switches GNSS and radio on, waits until MQTT is up and a fix exists (at most 360 s), then
 * switches them off, stops the MCU watchdog and suspends again.
 *
 * One pass every 5 s (cycle_pass), driven by the cycle thread that init_lpm starts; tests
 * step the pass with the clock seam. What the cycle does to other subsystems goes through
 * CyclePorts, so a test can watch it; the service uses the real functions.
 */
#pragma once

#include <cstdint>

namespace power {

constexpr int kPassPeriodS = 5;
constexpr int64_t kMaxWaitS = 360;
/* A wall clock before this (2021-04-29 10:48:56 UTC) has not been set since boot. */
constexpr int64_t kClockSetEpoch = 1619693336;
constexpr const char *kLockName = "LPM_LOCK_KEY";
constexpr int kLockLen = 13;

struct CyclePorts {
    int (*mqtt_up)();          /* 1 when the MQTT session is up */
    int (*gps_fix)();          /* 1 when there is a usable fix */
    void (*radio)(int on);     /* radio on/off (LTE) */
    void (*gnss)(int on);      /* GNSS receiver on/off */
    void (*airplane)(int on);  /* airplane mode on/off */
    void (*watchdog)(int on);  /* MCU watchdog on/off */
};
/* The real functions. */
const CyclePorts &service_ports();
/* Replaces the ports (null: the real ones again). */
void set_ports(const CyclePorts *ports);
const CyclePorts &ports();

/* init_lpm's set-up without the thread: FIFO monitor, alarm timer for interval_s (none when
 * 5 s or less: the cycle is then disabled), sleeping flag cleared. */
void lpm_setup(int interval_s);
/* The cycle thread's start: state IOT_LPM_MAIN_POWER, no wait in progress. */
void cycle_start();
/* One 5-second pass. */
void cycle_pass();
/* The wait's start (epoch seconds, 0 when none). */
int64_t wait_start();
/* 1 when no alarm timer exists. */
int rtc_disabled();
/* Sets m_lpm (the wake paths share it with the cycle). */
void set_lpm(int state);

} // namespace power
