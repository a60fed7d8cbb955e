/*
 * The low-power manager: the kernel wake lock, autosleep and the USB gadget, the MCU
 * watchdog frames, and on backup power the sleep/wake cycle (power/backup_cycle.h).
 *
 * Nothing inside the service starts the manager: the launcher calls init_lpm (and
 * rp200_timer, mcu_force_disable_sleeping) and fills mBakBatInfo.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Backup-battery record written by the launcher: 16-bit field at offset 0 (non-zero = valid),
 * byte 3 = 1 while running from the backup battery; the other bytes are not read here. */
#define IOT_BAKBAT_INFO_LEN 6
extern uint8_t mBakBatInfo[IOT_BAKBAT_INFO_LEN];

/* Cycle states (m_lpm). */
enum {
    IOT_LPM_BEGIN = 0,            /* start a wake period */
    IOT_LPM_WAITING_NET_GPS = 1,  /* waiting for MQTT and a fix, at most 360 s */
    IOT_LPM_SLEEP = 2,            /* suspended or about to suspend */
    IOT_LPM_MAIN_POWER = 3,       /* main battery present or cycle disabled (initial) */
};

/* Starts the manager: wake FIFO, the alarm timer every BackupBatteryInterval minutes (none
 * for 5 s or less), the cycle thread and the wake lock's registration. */
void init_lpm(void);
int get_lpm_status(void);
/* 0 when the record is valid and says backup battery, else 1 (main battery). */
int iot_check_main_battery_mode(void);
/* 1 after goto_sleep, 0 after disable_sleep. */
int get_sys_sleeping(void);

/* Enter suspend: airplane mode, wake lock released, autosleep on (USB gadget off when the
 * checknv flag is 1). Leave suspend (only when sleeping): airplane off, wake lock taken,
 * autosleep off. */
void goto_sleep(void);
void disable_sleep(void);

/* Wake-event handler (codes of e_zt_lpm_wakeup_type): 4, 5 and 6 wake the box. */
void zt_wakeup_hander(int event);
/* Alarm-timer handler: wakes the box unless it runs on main power. */
void posix_timer_hander(int cb_params);
/* Wakes the box fully: sleep disabled, GNSS and radio on, the cycle begins again. */
void mcu_force_disable_sleeping(void);

/* ---- MCU watchdog (caret frames on the BLE/MCU link); all return 1 ---- */
int iot_ctl_mcu_watchdog(int on);
int mcu_ping_init(void);
int ping_timer(void);
int ping_set_timeout(void);
int ping_enable(void);
int ping_disable(void);
int get_ping_status(void);
/* Sends a ping while the watchdog is enabled. */
void rp200_timer(void);

/* ---- kernel files: 1 on success, 0 on failure ---- */
int Zt_wakelock_create(const char *name, int len);
int Zt_wakelock_lock(const char *name, int len);
int Zt_wakelock_unlock(const char *name, int len);
int Zt_autosleep_enable(void);
int Zt_autosleep_disable(void);
void disable_usb(void);
void enable_usb(void);

#ifdef __cplusplus
}
#endif
