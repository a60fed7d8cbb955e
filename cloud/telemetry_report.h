/*
 * Telemetry report: the report thread, its once-a-second clock (check_loop) and the record
 * it publishes on "cv/ebike/devices/<IMEI>/common/data/" (layout: cloud/telemetry_record.h).
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Builds and publishes one record (the argument is not used). Returns the publish result,
 * 0 without an IMEI. */
int post_iot_common_data_message(int kind);
/* One pass of the report clock: counts a second and reports when ReportingInterval is
 * reached and the session is up. Returns 1 when a record was published. */
int check_loop(void);
/* Report thread body: 15 s start delay, interval raised to at least 10, then check_loop
 * once a second (except in factory mode). Never returns. */
void *rp200s_handle_loop(void *arg);
/* Start-up: report pass counter 0, the report thread and the post-update recovery thread. */
void init_rb200x(void);
/* Sets the report pass counter to 0. */
void reset_mqtt_report_cnt(void);
/* 1 when the MQTT session is connected and subscribed. */
int get_iot_online_status(void);
/* Appends "WanIP_OK;"/"WanIP_Failed;" and "MQTT_OK"/"MQTT_Failed" to text (room for 25
 * more characters). */
void check_iot_online(char *text);

#ifdef __cplusplus
}

#include "cloud/telemetry_record.h"

namespace cloud {
/* Gathers the record's values from the GNSS, cell, bike, BLE and alarm sources; clears the
 * alarm bits (each alarm goes into exactly one record). */
void collect_telemetry(TelemetryFields *f);
/* Seconds counted since the last report. */
int report_pass_count();
/* Where the report thread starts its clock: 0, or with ReportRandomPhase on a random count
 * 0 .. interval - 1 (fleet_spread.h). Sets the count and returns it. */
int report_clock_start();
} // namespace cloud
#endif
