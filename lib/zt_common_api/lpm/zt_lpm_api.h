/*
 * Low-power services of the module library: the wake-event FIFO and its monitor thread, the
 * boot-time alarm timers and autosleep with the USB wake-lock check. Results: 0 or -1.
 */
#pragma once

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Wake events as the platform's daemon delivers them through the FIFO. */
typedef enum {
    E_ZT_LPM_WAKEUP_EVENT_MIN = 0,
    E_ZT_LPM_WAKEUP_NEW_SMS = 1,
    E_ZT_LPM_WAKEUP_VOICE_NEW_CALL = 2,
    E_ZT_LPM_WAKEUP_VOICE_CALL_END = 3,
    E_ZT_LPM_WAKEUP_MCU_GPIO_SUSPEND = 4,
    E_ZT_LPM_WAKEUP_MCU_GPIO_RESUME = 5,
    E_ZT_LPM_WAKEUP_RTC_ALARM = 6,
    E_ZT_LPM_WAKEUP_EVENT_MAX = 7,
} e_zt_lpm_wakeup_type;

typedef void (*zt_lpm_wakeup_handler)(e_zt_lpm_wakeup_type event);
/* Alarm callback: runs on a thread of its own with the cb_params given at enable. */
typedef void (*zt_posix_timer_cb)(int cb_params);

/* Stores the handler, creates the FIFO when missing, opens it and starts the monitor thread
 * (1 MiB stack), which calls the handler for every event code 1-6. */
int ZT_Lpm_Init(zt_lpm_wakeup_handler handler);
/* Ends the monitor thread and closes the FIFO (for a library that is unloaded or a test):
 * 0, or -1 when no monitor runs. */
int ZT_Lpm_Deinit(void);

/* Alarm timer on the boot-time alarm clock (it counts during suspend and wakes the system):
 * first expiry after interval seconds, repeating every interval seconds when peridic is 1,
 * once when 0. Host builds time it through the clock seam's sleeps. */
int ZT_Posix_Timer_Enable(timer_t *timer_id, zt_posix_timer_cb callback, int cb_params, int interval, int peridic);
/* Deletes the timer: 0, -1 when there is no such timer. */
int ZT_Posix_Timer_Disable(timer_t *timer_id);

/* Drops the USB driver's wake lock when no USB host is connected, then writes "mem" to
 * /sys/power/autosleep. */
int ZT_Autosleep_Enable(void);

/* Text of an event code as the monitor logs it ("read id is default." for others). */
const char *zt_lpm_event_text(int code);

#ifdef __cplusplus
}
#endif
