/*
 * What the library and its launcher (iot-launcher) offer each other.
 *
 * The launcher exports two notification functions that the motion alarms call with 1 while
 * the box runs on the main battery: the moving-lock and the moving-unlock notification. The
 * library must also load under a launcher that lacks them, so it never links against them:
 * iot_launcher_notify() looks the function up with dlsym(RTLD_DEFAULT, ...) at call time and
 * does nothing when it is absent.
 *
 * The launcher registers its two callbacks with init_cb(): a pointer to an iot_cb_pair.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Names of the launcher's notification functions: void fn(int value). */
#define IOT_LAUNCHER_MOVING_LOCK "iot_launcher_moving_lock"
#define IOT_LAUNCHER_MOVING_UNLOCK "iot_launcher_moving_unlock"
typedef void (*iot_launcher_notify_fn)(int value);

/* Calls the launcher's notification named `name` with `value`. 1 when the launcher has it,
 * 0 when it does not (nothing happens then). */
int iot_launcher_notify(const char *name, int value);
/* The two notifications as the motion alarms call them. */
int iot_notify_moving_lock(int value);
int iot_notify_moving_unlock(int value);

/* Companion callbacks registered by init_cb: a BT message (bytes and length) and an event
 * (source "gsensor", event "motion", "stop", "fall" or "normal"). */
typedef void (*iot_bt_msg_cb)(const void *msg, int len);
typedef void (*iot_event_cb)(const char *source, const char *event);
typedef struct iot_cb_pair {
    iot_bt_msg_cb bt_msg; /* first word */
    iot_event_cb event;   /* second word */
} iot_cb_pair;

#ifdef __cplusplus
}
#endif
