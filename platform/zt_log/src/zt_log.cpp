/*
 * Log sink of the module library. State: the configured mask and callback (0 and none at
 * start, so the library is silent), published as atomics because any thread may log.
 */
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "lib/zt_common_api/zt_common_api.h"

namespace {
std::atomic<int> g_mask{0};
std::atomic<ZT_OL_LogCallback_t> g_callback{nullptr};
constexpr size_t kRecordMax = 1024;

const char *base_name(const char *path) {
    const char *base = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return base;
}
} // namespace

extern "C" void ZT_OL_Liblog_Level_Set(int level, ZT_OL_LogCallback_t callback) {
    g_mask.store(level);
    g_callback.store(callback);
}

extern "C" void zt_ol_log(int level, const char *file, const char *func, int line, const char *format, ...) {
    ZT_OL_LogCallback_t cb = g_callback.load();
    int mask = g_mask.load();
    if (!cb || (level & mask) != level || !format)
        return;
    char text[kRecordMax + 2];
    int n = std::snprintf(text, kRecordMax, "[%s]%s|%03d::", base_name(file ? file : ""), func ? func : "", line);
    if (n < 0)
        return;
    size_t used = static_cast<size_t>(n) < kRecordMax ? static_cast<size_t>(n) : kRecordMax - 1;
    va_list ap;
    va_start(ap, format);
    int m = std::vsnprintf(text + used, kRecordMax - used, format, ap);
    va_end(ap);
    if (m > 0)
        used += static_cast<size_t>(m) < kRecordMax - used ? static_cast<size_t>(m) : kRecordMax - used - 1;
    text[used] = '\n';
    text[used + 1] = '\0';
    cb(level & mask, text);
}
