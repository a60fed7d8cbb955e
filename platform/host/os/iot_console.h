/*
 * The box's console in blocks. The launcher's child turns it on before it loads the library:
 * standard output then collects what is printed in a buffer of its own, and one thread writes
 * the buffer to file descriptor 1 in one write when a burst of output ends (20 ms without a new
 * line), at the latest 100 ms after its first byte, or at once when 64 KiB wait. The console
 * still reads live, and a command's forty-odd lines cost one write instead of forty.
 *
 * Nothing is lost on the way out: exit() writes what waits (an exit handler), and the paths
 * that end the process without exit() (reboot, power-off, the crash handler, _exit after a
 * fatal error) call iot_console_flush() or iot_console_flush_from_signal() first. Without
 * iot_console_blocks() (tests, tools) both are no-ops and standard output is left as it is.
 *
 * A thread that is about to sleep (iot_sleep_ms, the condition waits of core/thread.h) ends its
 * burst: it writes what waits itself, so a box whose threads print and then sleep costs the
 * writer no wake-up at all.
 *
 * Threads: the writer thread, which sleeps on a timer that the first byte of a burst sets and
 * a writing sleeper clears, so it wakes only for bursts that nobody ended.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Turns the block console on (once; later calls do nothing). 0 on success, -1 when standard
 * output could not be replaced (it then stays as it was). */
int iot_console_blocks(void);
/* Writes what waits now; returns when it is written. */
void iot_console_flush(void);
/* The same from a thread about to sleep; next to nothing when nothing waits. */
void iot_console_flush_before_sleep(void);
/* The same from a signal handler of a dying process: waits a little for a writer that holds
 * the buffer, then writes what is there. */
void iot_console_flush_from_signal(void);

#ifdef __cplusplus
}
#endif
