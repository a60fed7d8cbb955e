/*
 * Logging: two families with the same behaviour and their own level and output switch.
 *
 *   application family: mlog / mlogHex,           prefix "IOT-", gIotlevel / gIotLogtype
 *   SDK family:         zenta_log / zenta_logHex, prefix "SDK-", gIotLevel / gIotLogType
 *
 * Levels: 0 error, 1 debug, 2 trace, higher = plain message. A message is written when its
 * level is <= the family's level. Output: 0 off, 2 hourly files "/iot/log/YYYYMMDD/HH.log"
 * (opened for appending and closed per message), any other value the console.
 *
 * The family switches are lock-free atomics: every thread reads them and the SIGUSR2 handler
 * writes them.
 *
 * Also here: time-stamped console lines (dmsg, display_msg), console hex dumps (dhex,
 * display_hex), the day directory helpers, the daily retention sweep (clean_dir_log, keeps
 * today and the three days before) and the free-space guard (check_root_disk: every 61st call,
 * below 5 MiB free the oldest day directory goes).
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#include <atomic>
extern std::atomic<unsigned int> gIotlevel;  /* application family level (0) */
extern std::atomic<int> gIotLogtype;         /* application family output (1: console) */
extern std::atomic<unsigned int> gIotLevel;  /* SDK family level (0) */
extern std::atomic<int> gIotLogType;         /* SDK family output (0: off) */
extern "C" {
#endif

/* Log outputs. */
enum { IOT_LOG_OFF = 0, IOT_LOG_CONSOLE = 1, IOT_LOG_FILE = 2 };
/* Message levels. */
enum { IOT_LOG_ERROR = 0, IOT_LOG_DEBUG = 1, IOT_LOG_TRACE = 2 };

/* Set level and output of the application (mLogInit) and the SDK family (iot_log_init). */
void mLogInit(unsigned int level, int type);
void iot_log_init(unsigned int level, int type);

/* Formatted message. mlog returns 1 when written, else 0; zenta_log always returns 0 and
 * flushes the file systems after every message it writes. No line end is added. */
int mlog(unsigned int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
int zenta_log(unsigned int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* Hex dumps at a level, to the family's output. */
void mlogHex(unsigned int level, const void *data, int count);
void zenta_logHex(unsigned int level, const void *data, int count);

/* Console lines with a "MM/DD hh:mm:ss.ms- " (dmsg) or "...: " (display_msg) time stamp. */
void dmsg(const char *format, ...) __attribute__((format(printf, 1, 2)));
void display_msg(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* Console hex dumps under a title line. */
void dhex(const char *title, const void *data, int count);
void display_hex(const char *title, const void *data, int count);

/* Device path of the day directory `days` days before today ("/iot/log/YYYYMMDD"; buf holds
 * at least 32 bytes). Returns the length. */
int iot_get_day_dir(char *buf, int days);
int get_day_dir(char *buf, int days);
/* The eight-digit date alone ("YYYYMMDD", buf of at least 9 bytes). Returns the length. */
int iot_get_day_date(char *buf, int days);

/* Creates every missing directory along a device path (mode 0777). 0 on success, -1 when a
 * directory cannot be created or the path does not fit the 512-byte buffer. */
int iot_mkdirs(const char *path);
int mkdirs(const char *path);

/* Retention sweep: removes every day directory of /iot/log older than today and the three
 * days before (and every directory not named by such a date). Does nothing while the clock
 * has not been set (at or before 1616223268). */
void clean_dir_log(void);
/* Emergency removal of the oldest day directory of /iot/log. */
void force_clean_log(void);
/* Removes the entries of dir/name (one level) and then the directory. 0, or -1 when the
 * directory could not be removed. dir is a device path. */
int remove_files(const char *dir, const char *name);
/* Free-space guard, called once a second: every 61st call checks the free space and runs
 * force_clean_log below 5 MiB. check_disk_statfs is the same function. */
void check_root_disk(void);
void check_disk_statfs(void);
/* Free / total bytes of the root file system, 0 when statfs fails. */
int64_t get_free_size(void);
int64_t get_rom_size(void);

#ifdef __cplusplus
}

namespace iot_log {
/* Test seam for the free space the guard sees (nullptr: statfs). */
using FreeSpaceFn = int64_t (*)();
void set_free_space_seam(FreeSpaceFn fn);
/* Restarts the guard's call count (a test starts from a known phase). */
void reset_disk_check();
/* Free-space limit of the guard in bytes. */
constexpr int64_t kMinFreeBytes = 5242880;
/* Calls of check_root_disk that return at once before a check. */
constexpr int kDiskCheckSkips = 60;
} // namespace iot_log
#endif
