/*
 * The companion interface: exported functions (mostly iot_...) that the launcher or a
 * companion process may call, plus the two callbacks it registers with init_cb (see
 * core/launcher_iface.h). The callback pair is held in atomics: init_cb may run while the BLE
 * worker and the motion alarms call out through it.
 */
#pragma once

#include <stdint.h>

#include "core/device_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Version texts by type: 1 corvan, 3 SDK, 6 main, 7-9 "NA" terminated, 4-5 "NA" without a
 * terminator, 2 nothing. 1 for types 1-9, else 0 (nothing written). */
int iot_get_ver(int type, char *out);

/* Stores the launcher's callbacks: pair points at an iot_cb_pair (two words). Returns 1. */
int init_cb(const void *pair);
/* Calls the BT-message callback when msg is not null and a callback is set. */
void cb_bt_msg(const void *msg, int len);
/* Calls the event callback when both texts are given and a callback is set. */
void cb_event_msg(const char *source, const char *event);

/* Power items: flag 0 is the GNSS receiver (on = 1 on, else off): 1; any other flag: 0. */
int iot_onoff_pwr(int flag, int on);
/* 1 for types 5 and 9, else 0. */
int iot_get_onoff_pwr(int type);

/* Inertial sensor forwarders: the iot_ forms return 1 when the sensor function returned 1,
 * else 0; the opencpu_ forms return its result unchanged. */
/* Stores the level and writes the any-motion threshold (1-255) and duration (0-3) to the
 * sensor (values outside those ranges are refused and logged). 1 when the level was stored. */
int iot_set_measure_gsensor(int level, int threshold, int duration);
/* The stored level and the threshold and duration read from the sensor: 1 when all three
 * were read, else 0 (unread values 0). */
int iot_get_measure_gsensor(int *level, int *threshold, int *duration);
int iot_get_gsensor_info(gsensor_info *out);
int iot_get_gyroscope_info(gyroscope_info *out);
int opencpu_get_gsensor_info(gsensor_info *out);
int opencpu_get_gyroscope_info(gyroscope_info *out);
/* The any-motion settings for a locked bike: threshold (1-255) and duration (0-3) written to
 * the sensor. 1 when both were written, 0 on a write failure or a value out of range. */
int iot_set_mcu_locked(int threshold, int duration);

/* Last power-on / power-off reason of the power-management chip: the decimal number in the
 * first 8 characters, 0 when empty, -1 when the file cannot be opened. */
int check_on_reson(void);
int check_off_reson(void);
/* Thread: 2 s, flush the file systems, reboot at once. */
void reboot_sys(void);

/* Diagnostics. */
int go_test(int x);
int gotest(void);
void test_gsensor(void);
void test_get_gyroscope_data(void);

#ifdef __cplusplus
}
#endif
