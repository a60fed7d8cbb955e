/*
 * The platform's wake-event FIFO, shared by the module library's monitor (ZT_Lpm_Init) and
 * the wake-event daemon. On the device the daemon is the platform's and the FIFO is
 * /tmp/wakemsgid_fifo; host builds keep it below the sandbox root (<root>/tmp/...) so boxes
 * on one machine never share it, and the simulator plays the daemon with wake_daemon_post().
 *
 * Each event travels as its decimal code in ASCII.
 */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZT_WAKE_FIFO "/tmp/wakemsgid_fifo"

/* The FIFO's path on this build into out: 1, or 0 when it does not fit. */
int wake_fifo_path(char *out, size_t size);

/* The daemon's side: writes one event code to the FIFO below root (without blocking; the
 * FIFO must exist and be open for reading). 1 when written, 0 otherwise. */
int wake_daemon_post(const char *root, int code);

#ifdef __cplusplus
}
#endif
