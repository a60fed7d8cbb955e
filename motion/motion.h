/*
 * Inertial sensor access, GPIO set-up and the motion indications. Until the motion subsystem
 * lands these do nothing (see motion/motion_empty.cpp).
 */
#pragma once

#include <stdint.h>

#include "core/device_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when both sensor devices were found and the motion loop started, else 0. */
int sensor_mdm_init(void);
/* One-time GPIO set-up (results ignored by the start-up). */
int init_lte_gpio(void);
int init_lna_gpio(void);
int init_can_gpio(void);

/* Readings: 1 on success, 0 on a read failure. */
int fw_gsensor_get_info(gsensor_info *out);
int get_mdm_measure_gsensor_info(gsensor_info *out);
int fw_gyroscope_get_info(gyroscope_info *out);
int get_mdm_gyroscope_info(gyroscope_info *out);
/* Motion sensitivity level: stored and read back. */
int set_mdm_measure_gsensor_para_cmd(int level);
int get_mdm_measure_gsensor_para(int *out);

/* Indications read by telemetry and the GNSS loop. */
int get_alarm_info_t(uint8_t *out);
void clear_alarm_info_t(void);
uint8_t get_ebike_move_status(void);
void set_ebike_move_status(uint8_t v);

/* Alarm notifications for the launcher (through cb_event_msg, source "gsensor"). */
void post_move_alarm_msg(void);
void post_move_alarm_stop_msg(void);
void post_fall_alarm_msg(void);
void post_fall_alarm_normal_msg(void);

#ifdef __cplusplus
}
#endif
