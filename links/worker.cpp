/* Link threads with a cooperative stop (see worker.h). */
#include "links/worker.h"

#include <chrono>

#include <sys/eventfd.h>
#include <unistd.h>

#include "core/log.h"
#include "core/thread.h"
#include "platform/host/os/iot_console.h"
#include "platform/host/os/iot_os.h"

namespace links {

Worker::Worker(const char *name, Body body) : name_(name), body_(body) {}

// Closes the descriptor but does not stop or wait for the thread, which works on this object, so
// the thread must have ended first.
Worker::~Worker() {
    if (stop_fd_ >= 0) close(stop_fd_);
}

int Worker::stop_fd() {
    int fd = stop_fd_.load(std::memory_order_acquire);
    if (fd >= 0) return fd;
    std::lock_guard<std::mutex> lk(mu_);
    if (stop_fd_.load() < 0) {
        // A stop asked before the descriptor existed could not write to it, so the counter starts
        // at 1 and the first poll() returns at once.
        fd = eventfd(stop_.load() ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
        stop_fd_.store(fd, std::memory_order_release);
    }
    return stop_fd_.load();
}

bool Worker::start() {
    std::unique_lock<std::mutex> lk(mu_);
    if (running_.load() && stop_.load()) /* still finishing an earlier stop */
        cv_.wait_for(lk, std::chrono::seconds(3), [this] { return !running_.load(); });
    // Still running after the timed wait means the old stop is pending, hence false; with no stop
    // asked, the running thread is kept.
    if (running_.load()) return !stop_.load();
    stop_.store(false);
    uint64_t v;
    // One read resets the eventfd counter and the next fails because it is non-blocking; a
    // leftover count would wake the new body at once.
    while (stop_fd_.load() >= 0 && read(stop_fd_.load(), &v, sizeof v) > 0) {
    }
    running_.store(true);
    if (Thread_start(&Worker::entry, this) == 0) {
        running_.store(false);
        dmsg("%d/%s cannot start %s thread\n", __LINE__, __func__, name_);
        return false;
    }
    return true;
}

void *Worker::entry(void *p) {
    auto *w = static_cast<Worker *>(p);
    Thread_set_name(w->name_);
    w->body_(w);
    // Changing the flag under mu_ keeps a waiter from missing the notification between testing its
    // predicate and sleeping.
    std::lock_guard<std::mutex> lk(w->mu_);
    w->running_.store(false, std::memory_order_release);
    w->cv_.notify_all();
    return nullptr;
}

bool Worker::stop(uint32_t wait_ms) {
    std::unique_lock<std::mutex> lk(mu_);
    stop_.store(true, std::memory_order_release);
    cv_.notify_all();
    uint64_t one = 1;
    if (stop_fd_.load() >= 0) (void)!write(stop_fd_.load(), &one, sizeof one);
    // The wait releases mu_, which entry() needs to report its end. After a timeout the request
    // stays set until start() clears it.
    return cv_.wait_for(lk, std::chrono::milliseconds(wait_ms), [this] { return !running_.load(); });
}

bool Worker::nap(uint32_t ms) {
    iot_console_flush_before_sleep(); /* a burst of console lines ends when its thread sleeps */
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
    return !stop_.load();
}

bool worker_nap(void *arg, uint32_t ms) {
    if (!arg) {
        iot_sleep_ms(ms);
        return true;
    }
    return static_cast<Worker *>(arg)->nap(ms);
}

} // namespace links
