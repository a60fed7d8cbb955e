/* Day directories of the log area and the directory maker. */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "core/log.h"
#include "core/log_internal.h"
#include "platform/host/os/iot_os.h"

namespace {

constexpr const char *kLogDir = "/iot/log";

// Steps back in whole 86400-second days before converting to local time, so days = 1 means this
// same clock time one day ago and a negative value lies in the future.
bool day_of(int days, struct tm *tm) {
    return iot_log::local_time(iot_time() - (int64_t)days * 86400, tm);
}

} // namespace

extern "C" {

int iot_get_day_date(char *buf, int days) {
    if (!buf)
        return 0;
    struct tm tm {};
    day_of(days, &tm);
    // For non-negative fields the remainders cap the widths at 4, 2 and 2 digits, so the text is 8
    // characters and fills the 9 bytes with its terminator.
    return snprintf(buf, 9, "%04d%02d%02d", (tm.tm_year + 1900) % 10000, (tm.tm_mon + 1) % 100,
                    tm.tm_mday % 100);
}

int iot_get_day_dir(char *buf, int days) {
    if (!buf)
        return 0;
    char date[9];
    iot_get_day_date(date, days);
    return snprintf(buf, 32, "%s/%s", kLogDir, date);
}

int get_day_dir(char *buf, int days) { return iot_get_day_dir(buf, days); }

int iot_mkdirs(const char *path) {
    if (!path)
        return -1;
    char copy[512];
    if (strlen(path) >= sizeof copy)
        return -1;
    strcpy(copy, path);
    char mapped[600];
    if (!iot_map_path(copy, mapped, sizeof mapped))
        return -1;
    /* Walk the mapped path so that the sandbox root's own parents are only stat'ed. */
    size_t len = strlen(mapped);
    // Starting at 1 keeps the leading slash from being cut to an empty path. Each slash briefly
    // becomes a terminator: /a/b checks /a, then /a/b at i == len.
    for (size_t i = 1; i <= len; ++i) {
        if (i != len && mapped[i] != '/')
            continue;
        char saved = mapped[i];
        mapped[i] = '\0';
        struct stat st;
        if (stat(mapped, &st) != 0) {
            // EEXIST is tolerated because another thread or process may create the directory after
            // the stat.
            if (mkdir(mapped, 0777) != 0 && errno != EEXIST)
                return -1;
        } else if (!S_ISDIR(st.st_mode)) {
            return -1;
        }
        mapped[i] = saved;
    }
    return 0;
}

int mkdirs(const char *path) { return iot_mkdirs(path); }

} // extern "C"
