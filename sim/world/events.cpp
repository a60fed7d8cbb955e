/*
 * Turns printf-style calls into lines stamped with local wall-clock time on standard output, once
 * an atomic switch that starts off is set. Formatting happens in a buffer on the caller's stack; a
 * mutex shared by all callers covers just the print and flush.
 */
#include "sim/world/events.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace sim {
namespace {
std::atomic<bool> g_enabled{false};
}

void enable_events(bool on) { g_enabled.store(on, std::memory_order_relaxed); }

void event(const char *format, ...) {
    if (!g_enabled.load(std::memory_order_relaxed))
        return;
    static std::mutex mu;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    // Longer messages are cut to 511 characters plus the terminator.
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lock(mu);
    printf("%02d:%02d:%02d.%03ld sim: %s\n", t.tm_hour, t.tm_min, t.tm_sec, ts.tv_nsec / 1000000, text);
    fflush(stdout);
}

} // namespace sim
