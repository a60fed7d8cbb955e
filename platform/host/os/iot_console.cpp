/* The block console (see iot_console.h). */
#include "platform/host/os/iot_console.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/timerfd.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kQuiet = std::chrono::milliseconds(20); /* a burst has ended */
constexpr auto kLatest = std::chrono::milliseconds(100); /* the oldest byte waits no longer */
constexpr size_t kMax = 64 * 1024;                       /* written at once from here on */

/* The writer thread sleeps on a timer that the first byte of a burst sets: the printing thread
 * makes one cheap system call and wakes nobody, and the writer wakes once per burst. */
struct Console {
    std::mutex mu;
    std::string buf;
    Clock::time_point first, last;
    int fd = -1;
    int timer = -1;
};
/* Never destroyed: threads may print while the process exits. */
Console &g = *new Console;
std::atomic<bool> g_on{false};
std::atomic<bool> g_pending{false}; /* bytes wait in the buffer */

void write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return; /* the console is gone: what is printed goes nowhere, as before */
        p += w;
        n -= static_cast<size_t>(w);
    }
}

/* Caller holds g.mu. */
void write_out() {
    if (g.buf.empty())
        return;
    write_all(g.fd, g.buf.data(), g.buf.size());
    g.buf.clear();
    g_pending.store(false, std::memory_order_relaxed);
}

/* Caller holds g.mu. Sets the writer's timer to an absolute time of the steady clock. */
void arm(Clock::time_point due) {
    /* The zero time point disarms the timer. */
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
    itimerspec its{};
    its.it_value.tv_sec = time_t(ns / 1000000000);
    its.it_value.tv_nsec = long(ns % 1000000000);
    timerfd_settime(g.timer, TFD_TIMER_ABSTIME, &its, nullptr);
}

ssize_t cookie_write(void *, const char *data, size_t n) {
    std::lock_guard<std::mutex> lk(g.mu);
    Clock::time_point now = Clock::now();
    bool was_empty = g.buf.empty();
    g.buf.append(data, n);
    g_pending.store(true, std::memory_order_relaxed);
    g.last = now;
    if (was_empty) {
        g.first = now;
        arm(now + kQuiet);
    }
    if (g.buf.size() >= kMax)
        write_out();
    return static_cast<ssize_t>(n);
}

void writer() {
    pthread_setname_np(pthread_self(), "console");
    for (;;) {
        uint64_t expirations;
        if (read(g.timer, &expirations, sizeof expirations) < 0 && errno != EINTR && errno != EAGAIN)
            return;
        std::lock_guard<std::mutex> lk(g.mu);
        if (g.buf.empty())
            continue;
        /* Still printing: wait for the burst's end, but not beyond the oldest byte's limit. */
        Clock::time_point due = std::min(g.last + kQuiet, g.first + kLatest);
        if (Clock::now() < due)
            arm(due);
        else
            write_out();
    }
}

void flush_at_exit() { iot_console_flush(); }

} // namespace

extern "C" {

int iot_console_blocks(void) {
    static std::once_flag once;
    int result = 0;
    std::call_once(once, [&result] {
        fflush(stdout);
        /* CLOCK_MONOTONIC: the clock std::chrono::steady_clock reads. */
        g.timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
        cookie_io_functions_t io{nullptr, cookie_write, nullptr, nullptr};
        FILE *f = g.timer >= 0 ? fopencookie(nullptr, "w", io) : nullptr;
        if (!f) {
            if (g.timer >= 0)
                close(g.timer);
            g.timer = -1;
            result = -1;
            return;
        }
        /* Unbuffered: every printf reaches the block buffer as one piece, and fflush(stdout)
         * has nothing of its own to write. */
        setvbuf(f, nullptr, _IONBF, 0);
        g.fd = STDOUT_FILENO;
        stdout = f;
        g_on = true;
        std::atexit(flush_at_exit);
        std::thread(writer).detach();
    });
    return result;
}

void iot_console_flush(void) {
    if (!g_on)
        return;
    std::lock_guard<std::mutex> lk(g.mu);
    write_out();
}

void iot_console_flush_before_sleep(void) {
    if (!g_pending.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lk(g.mu);
    write_out();
    arm(Clock::time_point{}); /* disarmed: the writer has nothing to wake for */
}

void iot_console_flush_from_signal(void) {
    if (!g_on)
        return;
    /* A thread may hold the buffer for a moment; one that crashed inside it never lets go. */
    bool held = false;
    for (int i = 0; i < 100 && !(held = g.mu.try_lock()); ++i) {
        timespec ts{0, 1000000};
        nanosleep(&ts, nullptr);
    }
    write_all(g.fd, g.buf.data(), g.buf.size());
    if (held) {
        g.buf.clear();
        g.mu.unlock();
    }
}

} // extern "C"
