/*
 * LTE bring-up and recovery: the data call on profile 1, routes and DNS on connect, the
 * registration callback and the once-a-second checker with its escalation schedule.
 *
 * State (atomics, written by the supervision loop and the module API's callback threads):
 * call status, registration/dial progress, seconds down, the signal-refresh divider, the
 * "MQTT once got through" flag and the radio-on flag.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Creates the AT lock (once), resets the checker's counters, registers the registration
 * callback. */
void init_lte_common(void);
/* Bring-up: IMEI to the launcher, IMSI, APN choice, data call start. 1, or 0 without IMSI. */
int init_lte(void);
/* Stops the data call of profile 1 and marks LTE down. Returns 1. */
int release_lte(void);
/* Records that the MQTT session once subscribed successfully (never cleared). */
void set_dial_mqtt_success(void);
/* The once-a-second checker (called by the supervision loop). */
int check_lte_network(void);
/* SIM presence check with one airplane-mode retry and a reboot on failure. */
void check_sim_handle(void);
/* Runs check_sim_handle on its own thread. */
void wakeup_check_sim_online(void);
/* Radio control for the low-power manager: 1 on, 0 off. Result of the airplane command. */
int lte_connect_ctl(int on);
/* Module API callbacks. */
void RegStateHandlerFunc(int state);
void zt_wwan_connstate_cb_func(int profile, int status);
/* Default route and DNS servers of the connected call. */
void setup_wwan_iproute(void);

/* 1 after lte_connect_ctl(1), 0 after lte_connect_ctl(0). */
int get_lte_need_connect(void);

#ifdef __cplusplus
}
#endif
