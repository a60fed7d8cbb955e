/*
 * GNSS session and position model: the start, the receiver switch and the 80-byte GPS record.
 * Until the positioning subsystem lands these do nothing (see gnss/gnss_empty.cpp).
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the GPS record filled by iot_get_gps_info. */
#define IOT_GPS_RECORD_LEN 80

/* Zeroes the position model and starts the supervision thread. */
int init_gps(void);
int deinit_gps(void);
/* 1 switches the receiver on, any other value off. */
void gps_module_ctl(int on);
/* Fills the 80-byte record; 1 for a usable fix (3 or more satellites), else 0. */
int iot_get_gps_info(uint8_t *record);

#ifdef __cplusplus
}
#endif
