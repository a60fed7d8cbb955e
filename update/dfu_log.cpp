/*
 * Logging of the BLE chip DFU transfer: errors always go to the error stream; information at
 * levels 1-3 only when the level set with logger_set_info_level is at least that high (it
 * starts at 0). Level 3 shows every SLIP request and answer.
 */
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "update/dfu.h"

namespace {

std::atomic<int> info_level{0};
std::atomic<FILE *> error_stream{nullptr}; /* null: standard error */

void vlog(FILE *to, const char *fmt, va_list ap) {
    vfprintf(to, fmt, ap);
    fputc('\n', to);
    fflush(to);
}

void vinfo(int level, const char *fmt, va_list ap) {
    if (info_level.load(std::memory_order_relaxed) >= level) vlog(stdout, fmt, ap);
}

} // namespace

extern "C" {

void logger_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    FILE *to = error_stream.load(std::memory_order_relaxed);
    vlog(to ? to : stderr, fmt, ap);
    va_end(ap);
}

void logger_info_1(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vinfo(1, fmt, ap);
    va_end(ap);
}

void logger_info_2(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vinfo(2, fmt, ap);
    va_end(ap);
}

void logger_info_3(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vinfo(3, fmt, ap);
    va_end(ap);
}

void logger_set_info_level(int level) { info_level.store(level, std::memory_order_relaxed); }
int logger_get_info_level(void) { return info_level.load(std::memory_order_relaxed); }

} // extern "C"

namespace dfu {
void set_error_stream(FILE *f) { error_stream.store(f, std::memory_order_relaxed); }
} // namespace dfu
