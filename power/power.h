/*
 * Low-power manager entry points for the launcher and the backup-battery record. Until the
 * power subsystem lands these do nothing (see power/power_empty.cpp).
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Backup-battery record written by the launcher: 16-bit field at offset 0 (non-zero = valid),
 * byte 3 = 1 while running from the backup battery. */
#define IOT_BAKBAT_INFO_LEN 6
extern uint8_t mBakBatInfo[IOT_BAKBAT_INFO_LEN];

void init_lpm(void);
int get_lpm_status(void);
/* 0 when the record is valid and says backup battery, else 1 (main battery). */
int iot_check_main_battery_mode(void);
void rp200_timer(void);
void mcu_force_disable_sleeping(void);

#ifdef __cplusplus
}
#endif
