/*
 * The two log families and the time-stamped console lines.
 *
 * State: the four family switches (lock-free atomics; the SIGUSR2 handler writes them). Each
 * file message is one open - write - close of the current hour file, so nothing stays open
 * and a crash loses at most the message being written. A message is formatted into a fixed
 * buffer first (longer ones are cut) and written with one call, so messages of two threads
 * never mix inside a line.
 */
#include "core/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/stat.h>

#include "core/log_internal.h"
#include "platform/host/os/iot_os.h"

std::atomic<unsigned int> gIotlevel{0};
std::atomic<int> gIotLogtype{IOT_LOG_CONSOLE};
std::atomic<unsigned int> gIotLevel{0};
std::atomic<int> gIotLogType{IOT_LOG_OFF};

static_assert(std::atomic<unsigned int>::is_always_lock_free, "signal handler writes these");
static_assert(std::atomic<int>::is_always_lock_free, "signal handler writes these");

namespace iot_log {

const Family kAppFamily = {&gIotlevel, &gIotLogtype,
                           {"IOT-ERROR-%lld- ", "IOT-DEBUG-%lld- ", "IOT-TRACE-%lld- ", "IOT-%lld- "},
                           false};
const Family kSdkFamily = {&gIotLevel, &gIotLogType,
                           {"SDK-ERROR-%lld- ", "SDK-DEBUG-%lld- ", "SDK-TRACE-%lld- ", "SDK-%lld- "},
                           true};

bool enabled(const Family &f, unsigned int level) {
    return level <= f.level->load(std::memory_order_relaxed) &&
           f.output->load(std::memory_order_relaxed) != IOT_LOG_OFF;
}

bool local_time(int64_t seconds, struct tm *out) {
    time_t t = (time_t)seconds;
    return localtime_r(&t, out) != nullptr;
}

FILE *open_hour_file() {
    char dir[64];
    iot_get_day_dir(dir, 0);
    char mapped[512];
    if (!iot_map_path(dir, mapped, sizeof mapped))
        return nullptr;
    struct stat st;
    if (stat(mapped, &st) != 0 && iot_mkdirs(dir) != 0)
        return nullptr;
    struct tm tm;
    if (!local_time(iot_time(), &tm))
        return nullptr;
    char file[600];
    snprintf(file, sizeof file, "%s/%02d.log", mapped, tm.tm_hour);
    return fopen(file, "a");
}

/* Formats into out (cut to its size); returns the length kept. */
static size_t format_cut(char *out, size_t size, const char *fmt, va_list ap) {
    int n = vsnprintf(out, size, fmt, ap);
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    return (size_t)n < size ? (size_t)n : size - 1;
}

int vlog(const Family &f, unsigned int level, const char *fmt, va_list ap) {
    if (!enabled(f, level) || !fmt)
        return 0;
    char prefix[48];
    snprintf(prefix, sizeof prefix, f.prefixes[level < 3 ? level : 3], (long long)iot_time());
    char line[kMessageMax];
    const bool to_file = f.output->load(std::memory_order_relaxed) == IOT_LOG_FILE;
    /* The file form carries one more blank behind the prefix ("%s "). */
    size_t used = (size_t)snprintf(line, sizeof line, to_file ? "%s " : "%s", prefix);
    used += format_cut(line + used, sizeof line - used, fmt, ap);
    int written = 0;
    if (to_file) {
        if (FILE *fp = open_hour_file()) {
            written = fwrite(line, 1, used, fp) == used;
            fclose(fp);
        }
    } else {
        fwrite(line, 1, used, stdout);
        fflush(stdout);
        written = 1;
    }
    if (f.sync_each)
        iot_platform_sync();
    return written;
}

} // namespace iot_log

using namespace iot_log;

extern "C" {

void mLogInit(unsigned int level, int type) {
    gIotlevel.store(level);
    gIotLogtype.store(type);
}

void iot_log_init(unsigned int level, int type) {
    gIotLevel.store(level);
    gIotLogType.store(type);
}

int mlog(unsigned int level, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = vlog(kAppFamily, level, format, ap);
    va_end(ap);
    return r;
}

int zenta_log(unsigned int level, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vlog(kSdkFamily, level, format, ap);
    va_end(ap);
    return 0;
}

static void stamped(const char *sep, const char *format, va_list ap) {
    int64_t ms = iot_time_ms();
    struct tm tm {};
    local_time(ms / 1000, &tm);
    char line[kMessageMax];
    size_t used = (size_t)snprintf(line, sizeof line, "%02d/%02d %02d:%02d:%02d.%03ld%s",
                                   tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                                   (long)(ms % 1000), sep);
    used += format_cut(line + used, sizeof line - used, format, ap);
    fwrite(line, 1, used, stdout);
    fflush(stdout);
}

void dmsg(const char *format, ...) {
    if (!format)
        return;
    va_list ap;
    va_start(ap, format);
    stamped("- ", format, ap);
    va_end(ap);
}

void display_msg(const char *format, ...) {
    if (!format)
        return;
    va_list ap;
    va_start(ap, format);
    stamped(": ", format, ap);
    va_end(ap);
}

} // extern "C"
