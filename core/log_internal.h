/* Shared inside the logging units: the family descriptors and the hour file. */
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace iot_log {

/* Longest formatted message (prefix included); longer ones are cut. */
constexpr size_t kMessageMax = 4096;

struct Family {
    std::atomic<unsigned int> *level;
    std::atomic<int> *output;
    const char *prefixes[4]; /* error, debug, trace, plain */
    bool sync_each;          /* flush the file systems after every message */
};
extern const Family kAppFamily;
extern const Family kSdkFamily;

bool enabled(const Family &f, unsigned int level);
int vlog(const Family &f, unsigned int level, const char *fmt, va_list ap);
/* The current hour file opened for appending (its day directory created), or nullptr. */
FILE *open_hour_file();
bool local_time(int64_t seconds, struct tm *out);

} // namespace iot_log
