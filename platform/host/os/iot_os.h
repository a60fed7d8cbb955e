/*
 * The OS boundary of the service: the only place that maps device paths, reads and sets the
 * wall clock, sleeps, reboots, powers off and runs shell commands.
 *
 * Device builds map nothing and call the kernel. Host builds (IOT_HOST_BUILD) run inside a
 * sandbox root named by the environment variable IOT_ROOT:
 *   - every absolute device path (/iot, /dev, /sys, /proc, /etc, /media, ...) is mapped below
 *     the root by iot_path(); paths already below the root, and the few host devices a test
 *     may need (/dev/null, /dev/ptmx, /dev/pts/..., /dev/urandom, /tmp/...), stay as they are;
 *   - setting the clock moves a per-sandbox offset, kept in <root>/.host/clock_offset, that
 *     every clock read adds; the host clock is never changed;
 *   - reboot and power-off end the process with IOT_EXIT_REBOOT / IOT_EXIT_POWEROFF, which the
 *     launcher treats as a restart;
 *   - shell commands get their device paths mapped; commands that would change the machine
 *     (ip, route, mount, ubiformat, mkfs.ubifs, reboot, date, ...) are never run: they are
 *     appended to <root>/.host/commands.log and reported as successful with empty output.
 *
 * Tests replace the clock and the sleeps through iot_clock_set_seam() so that periodic pass
 * functions can be stepped without waiting.
 */
#pragma once

#include <netdb.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/time.h>

#ifdef __cplusplus
#include <string>
#include <string_view>
extern "C" {
#endif

/* Exit codes of host builds; the launcher restarts the library after each. */
enum {
    IOT_EXIT_REBOOT = 80,   /* the kernel would have rebooted the box */
    IOT_EXIT_POWEROFF = 81, /* the box would have powered off */
};

/* Root of the sandbox ("" on device builds or when IOT_ROOT is unset). */
const char *iot_root(void);
/* Host builds: 1 when IOT_ROOT names an existing directory; device builds: always 1. */
int iot_root_ready(void);
/* Maps an absolute device path into out (size bytes, terminated). Returns 1, or 0 when the
 * mapped path does not fit (out is then empty). Relative paths are copied unchanged. */
int iot_map_path(const char *path, char *out, size_t size);

/* Wall clock in epoch seconds / milliseconds, sandbox offset included (time(NULL) stand-in). */
int64_t iot_time(void);
int64_t iot_time_ms(void);
/* gettimeofday()/settimeofday() stand-ins. Setting moves the sandbox offset only. */
int iot_gettimeofday(struct timeval *tv);
int iot_settimeofday(const struct timeval *tv);
/* Monotonic milliseconds since an arbitrary start. */
int64_t iot_monotonic_ms(void);
void iot_sleep_ms(uint32_t ms);
void iot_sleep(uint32_t seconds);

/* Clock seam for tests: any null member keeps the real behaviour. Pass null to restore. */
typedef struct IotClockSeam {
    int64_t (*realtime_ms)(void);
    int64_t (*monotonic_ms)(void);
    void (*sleep_ms)(uint32_t ms);
} IotClockSeam;
void iot_clock_set_seam(const IotClockSeam *seam);

/* Flush the file systems (sync). */
void iot_platform_sync(void);
/* Reboot / power off the box. Host builds flush and exit with the codes above. On a device
 * these return (with -1) only when the kernel refused; callers then fall back to the modem. */
int iot_platform_reboot(void);
int iot_platform_poweroff(void);

/* Shell commands through the boundary: popen/pclose and system stand-ins. */
FILE *iot_popen(const char *cmd, const char *mode);
int iot_pclose(FILE *fp);
int iot_system(const char *cmd);

/* Name resolution (getaddrinfo/freeaddrinfo stand-ins). Host builds never ask the machine's
 * resolver: numeric addresses pass, names are looked up in <root>/etc/hosts only (EAI_NONAME
 * otherwise), so no query leaves the sandbox. */
int iot_getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                    struct addrinfo **res);
void iot_freeaddrinfo(struct addrinfo *res);

#ifdef __cplusplus
}

/* C++ conveniences over the same mapping. */
std::string iot_path(std::string_view path);
/* The command as the host shell will run it, or "" when it would be recorded instead. */
std::string iot_shell_translate(std::string_view cmd, bool *recorded = nullptr);
#endif
