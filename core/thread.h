/*
 * Thread helpers used by every subsystem.
 *
 * Thread_start starts a detached thread with a 2 MiB stack. A condition made by
 * Thread_create_cond carries its own mutex; Thread_wait_cond / Thread_wait_ms_cond wait once,
 * until signalled or until the deadline (real-time clock now plus the time-out). The wait checks
 * no predicate and a signal sent while nobody waits is lost: every user pairs the condition
 * with a flag of its own.
 */
#pragma once

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *(*thread_fn)(void *);
typedef pthread_t thread_type;
typedef pthread_mutex_t *mutex_type;

typedef struct cond_type_struct {
    pthread_cond_t cond;
    pthread_mutex_t mutex;
} cond_type_struct;
typedef cond_type_struct *cond_type;

#include <errno.h>
/* The time-out code of the waits. */
#define THREAD_WAIT_TIMEOUT ETIMEDOUT

/* Detached thread with a 2 MiB stack; returns its id, 0 on failure. */
thread_type Thread_start(thread_fn fn, void *arg);
/* Names the calling thread (its first 15 characters), as ps -L, top -H and the debugger show it. */
void Thread_set_name(const char *name);

mutex_type Thread_create_mutex(void);
int Thread_lock_mutex(mutex_type m);
int Thread_unlock_mutex(mutex_type m);
void Thread_destroy_mutex(mutex_type m);

cond_type Thread_create_cond(void);
/* Signals the condition under its own mutex. */
int Thread_signal_cond(cond_type c);
/* 0 when signalled, ETIMEDOUT when the time-out passed. */
int Thread_wait_cond(cond_type c, int seconds);
int Thread_wait_ms_cond(cond_type c, int milliseconds);
int Thread_destroy_cond(cond_type c);

#ifdef __cplusplus
}
#endif
