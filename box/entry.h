/*
 * Entry of the library: call_iotmain records the running slot, registers the device table and
 * the receive callbacks, runs all_init and becomes the supervision loop; the start-up order
 * above every subsystem. The flags, verbs and process set-up every floor shares are in
 * core/entry.h.
 *
 * Periodic work is one pass function (iot_entry::Supervisor::pass) driven by a thin loop, so
 * tests step it without waiting.
 */
#pragma once

#include <stdint.h>

#include "core/entry.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Library slot codes recorded by call_iotmain. */
enum {
    IOT_SLOT_UNKNOWN = 0, /* any other path */
    IOT_SLOT_MAIN = 1,    /* started as /iot/lib/libIotSvr.so */
    IOT_SLOT_EX = 2,      /* started as /iot/lib/libIotSvrEx.so */
};

/* Entry from the launcher; never returns. A null path prints "call_iotmain error ." and ends
 * the process with status 0. A host build whose IOT_ROOT is unset or not a directory refuses
 * to start (status 2). */
void call_iotmain(const char *path) __attribute__((noreturn));
/* The slot code recorded by call_iotmain. */
int get_lib_load_iotsvr_name_type(void);

/* Start-up sequence in its fixed order; returns 0 (never, in radio calibration mode). */
int all_init(void);
/* GPIO, sensor, bike links and GNSS start: 1, or 0 when a start failed. */
int init_iot(const void *arg);
int init_iotsdk(void);
int free_iot(void);
/* Last step of the bike-side start-up; always 1. */
int init_rb200(void);
int factory_test_init(void);
void init_delay(void);
void disable_oom_score_adj(void);
/* 1 once all_init has passed the time-sync start. */
int get_init_success(void);

#ifdef __cplusplus
}

namespace iot_entry {

/* Slot code of a path as call_iotmain computes it: the slot whose path it is exactly
 * (update/slot_names.h), else IOT_SLOT_UNKNOWN. */
int slot_code(const char *path);
/* Records the slot of path as the running one (call_iotmain; tests). */
void record_running_slot(const char *path);

/* The supervision loop's pass. Each pass runs the checks in order, sleeps one second and, once
 * the counter passes 86400, runs the log cleanup and resets the counter to 0: the first
 * cleanup ends pass 86400, the later ones every 86401 passes. */
class Supervisor {
public:
    struct Checks {
        void (*bike_status)();
        void (*lte)();
        void (*mqtt)();
        void (*disk)();
        void (*cleanup)();
    };
    static const Checks kDefault;
    explicit Supervisor(const Checks &checks = kDefault) : checks_(checks) {}
    /* One pass; true when it ran the cleanup. */
    bool pass();
    int counter() const { return counter_; }

private:
    Checks checks_;
    int counter_ = 1;
};

/* Observer of the start-up steps (tests): called with each step's name before it runs. */
using StepObserver = void (*)(const char *step);
void set_step_observer(StepObserver fn);

} // namespace iot_entry
#endif
