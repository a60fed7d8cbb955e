/*
 * A link thread with a cooperative stop: started through Thread_start, it runs its body's
 * pass over and over; stop() asks it to end and waits until it has (bounded), so a firmware
 * update can take the port over knowing the thread is gone. Naps inside the body end early
 * when a stop is asked, and so do waits on a descriptor that include stop_fd() (an eventfd,
 * readable from the stop request until the next start). A body started by other means (null
 * argument) runs for ever.
 */
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdint.h>

namespace links {

class Worker {
public:
    /* The thread body; it receives the Worker and loops while keep_running(arg). */
    using Body = void *(*)(void *);

    Worker(const char *name, Body body);
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    /* Starts the thread unless it runs. true when it runs afterwards. */
    bool start();
    /* Asks the thread to stop and waits up to wait_ms for it. true when it has ended. */
    bool stop(uint32_t wait_ms = 3000);
    bool running() const { return running_.load(std::memory_order_acquire); }
    bool stopping() const { return stop_.load(std::memory_order_acquire); }
    /* Sleeps ms unless a stop is asked; false when the thread should end. */
    bool nap(uint32_t ms);
    const char *name() const { return name_; }
    /* Readable once a stop is asked (for poll() alongside the thread's own descriptors);
     * made on first use, so only threads that wait on descriptors hold one. */
    int stop_fd();

private:
    static void *entry(void *self);

    const char *name_;
    Body body_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> stop_fd_{-1};
    std::mutex mu_;
    std::condition_variable cv_;
};

/* For thread bodies: true while the worker passed as arg has not been asked to stop. */
inline bool keep_running(void *arg) { return !arg || !static_cast<Worker *>(arg)->stopping(); }
/* Nap that ends early on a stop; plain sleep without a worker. false when stopping. */
bool worker_nap(void *arg, uint32_t ms);
/* The stop descriptor of the worker passed as arg; -1 without a worker. */
inline int worker_stop_fd(void *arg) { return arg ? static_cast<Worker *>(arg)->stop_fd() : -1; }

} // namespace links
