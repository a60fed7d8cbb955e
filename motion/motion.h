/*
 * Inertial sensor access, the motion loop and its indications, the alarm notifications and
 * the one-time GPIO set-up of the box.
 *
 * The sensor (ICM42607 or MI220) is reached through the sysfs attribute files of its two input
 * devices, /sys/devices/virtual/input/input<n>/..., found by name at start-up. The motion loop
 * (motion/motion_loop.h) reads it ten times a second, filters pitch and roll and raises the
 * movement and fall indications that the GNSS loop and the telemetry report read.
 *
 * Results: the sensor functions return 1 on success, 0 on a read or write failure and -1 for
 * an argument out of range (nothing is written then).
 */
#pragma once

#include <stdint.h>

#include "core/device_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Input device numbers of the accelerometer and the gyroscope; 255 = not found. */
extern uint8_t bmi160_accel_fid;
extern uint8_t bmi160_gyro_fid;
#define IOT_SENSOR_FID_NONE 255

/* Counts per g of the accelerometer and per rad/s of the gyroscope for the current ranges. */
float get_gsensor_acc_value(void);
float get_gsensor_gyro_value(void);

/* ---- start-up ---- */
/* Finds both devices, switches the sensor on, reads the ranges and starts the motion loop:
 * 1, or 0 when a device is missing (no loop then). */
int sensor_mdm_init(void);
/* One-time GPIO set-up (results ignored by the start-up): audio amplifier mode and GNSS LED;
 * GNSS low-noise amplifier (GPIO 4); CAN transceiver (GPIO 7). */
int init_lte_gpio(void);
int init_lna_gpio(void);
int init_can_gpio(void);
int fw_lna_enable(void);
int fw_lna_disable(void);
/* Last value written to the amplifier's GPIO (0 or 1). */
int get_lna_status(void);

/* ---- sensor access ---- */
int fw_sensor_enable(void);
int fw_sensor_disable(void);
/* Readings: x, y, z in g (w left as the caller set it) and rotation rates. The get_mdm_
 * forms zero the record and print "## get gsensor failed" when the read fails. */
int fw_gsensor_get_info(gsensor_info *out);
int get_mdm_measure_gsensor_info(gsensor_info *out);
int fw_gyroscope_get_info(gyroscope_info *out);
int get_mdm_gyroscope_info(gyroscope_info *out);
/* Range index (accelerometer 0-3, gyroscope 0-4): read or write, and set the scale. */
int gsensor_get_measure_range(int *out);
int gyroscope_get_measure_range(int *out);
int fw_gsensor_set_measure_range(int range);
int fw_gyroscope_set_measure_range(int range);
/* Any-motion settings of the accelerometer: threshold 1-255, duration 0-3. */
int fw_gsensor_set_threshold(int threshold);
int fw_gsensor_set_duration(int duration);
int fw_gsensor_get_threshold(int *out);
int fw_gsensor_get_duration(int *out);
/* Output data rate codes 5-12. */
int fw_gsensor_set_sampled_frequency(int odr);
int fw_gyroscope_set_sampled_frequency(int odr);
int fw_gsensor_get_sampled_frequency(int *out);
int fw_gyroscope_get_sampled_frequency(int *out);
/* Sensor temperature in degrees Celsius. */
int zt_gsensor_get_temp_info(double *out);
/* Motion sensitivity level (SensorLevel): stored and read back only. */
int set_mdm_measure_gsensor_para_cmd(int level);
int get_mdm_measure_gsensor_para(int *out);

/* ---- indications ---- */
/* Alarm bits: bit 0 fall, bit 1 movement while the motor is locked. */
#define IOT_ALARM_FALL 0x01
#define IOT_ALARM_MOVE_LOCKED 0x02
/* Copies the alarm bits (1). clear_alarm_info_t clears the bits the last get_alarm_info_t
 * handed out, so a bit raised between the copy and the clear waits for the next reader. */
int get_alarm_info_t(uint8_t *out);
void clear_alarm_info_t(void);
/* 1 after a pitch change above 3 degrees, until the GNSS loop clears it. */
uint8_t get_ebike_move_status(void);
void set_ebike_move_status(uint8_t v);
/* Last angles computed from the accelerometer, degrees. */
float get_pitch_raw(void);
float get_roll_raw(void);

/* ---- alarm notifications for the launcher (cb_event_msg with the source "gsensor") ---- */
/* "motion" at most every 6 s (and the launcher's moving-lock notification on main battery). */
void post_move_alarm_msg(void);
/* "stop" once at least 60 s after the last "motion" (and the moving-unlock notification). */
void post_move_alarm_stop_msg(void);
/* "fall" at most every 180 s. */
void post_fall_alarm_msg(void);
/* "normal" after a "fall". */
void post_fall_alarm_normal_msg(void);

/* ---- motion loop thread ---- */
/* Start the loop (1 when started or already running). */
int load_sensor_loop(void);
int sensor_handle_thread_create(void);
/* Stops the loop; returns once it has ended (at most about a second). */
int sensor_handle_thread_destroy(void);

/* ---- filter and tilt windows (the motion loop's own state) ---- */
typedef struct Kalman_t {
    float Q_angle;   /* process noise of the angle */
    float Q_bias;    /* process noise of the gyro bias */
    float R_measure; /* measurement noise */
    float angle;
    float bias;
    float P[2][2];   /* error covariance */
} Kalman_t;
/* One filter step: the new estimate from a measured angle, a rate and the step dt. */
float Kalman_getAngle(Kalman_t *state, float newAngle, float newRate, float dt);
/* Tilt change of the loop's pitch / roll window: 0 while filling, then |fifth - first|. */
float get_pitch_offset(float angle);
float get_roll_offset(float angle);

#ifdef __cplusplus
}
#endif
