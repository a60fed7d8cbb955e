/* Thread, mutex and condition helpers (see thread.h for the wait semantics). */
#include "core/thread.h"

#include "platform/host/os/iot_console.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
constexpr size_t kThreadStack = 2 * 1024 * 1024;

// Absolute time on the real-time clock, which pthread_cond_timedwait uses for a condition with
// default attributes. With ms = 1500 at 10.7 s, the sums are 11 s and 1200000000 ns, and the carry
// makes that 12.2 s. Both nanosecond parts are below one second, so one carry is enough.
timespec deadline_after_ms(long long ms) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += (ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

int wait_until(cond_type c, const timespec &deadline) {
    if (!c)
        return EINVAL;
    pthread_mutex_lock(&c->mutex);
    /* The console lines this thread printed go out before it sleeps; under the mutex, so a
     * signal sent meanwhile still finds the thread waiting. */
    iot_console_flush_before_sleep();
    // Releases the mutex while asleep and holds it again on return, after a time-out too, hence
    // the unlock. A 0 can also be a spurious wake-up, so the caller must check its own flag.
    int rc = pthread_cond_timedwait(&c->cond, &c->mutex, &deadline);
    pthread_mutex_unlock(&c->mutex);
    return rc;
}
} // namespace

extern "C" {

thread_type Thread_start(thread_fn fn, void *arg) {
    pthread_attr_t attr;
    pthread_t id = 0;
    if (!fn || pthread_attr_init(&attr) != 0)
        return 0;
    // A detached thread frees its resources when it ends; the returned id must not be joined.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, kThreadStack);
    if (pthread_create(&id, &attr, fn, arg) != 0)
        id = 0;
    pthread_attr_destroy(&attr);
    return id;
}

void Thread_set_name(const char *name) {
    // Linux refuses thread names above 16 bytes including the terminator, so longer ones are cut;
    // the zeroed last byte ends the text.
    char shown[16] = {};
    if (!name)
        return;
    strncpy(shown, name, sizeof shown - 1);
    pthread_setname_np(pthread_self(), shown);
}

mutex_type Thread_create_mutex(void) {
    auto *m = static_cast<pthread_mutex_t *>(malloc(sizeof(pthread_mutex_t)));
    // A failed init yields nullptr, which lock and unlock answer with EINVAL.
    if (m && pthread_mutex_init(m, nullptr) != 0) {
        free(m);
        m = nullptr;
    }
    return m;
}

int Thread_lock_mutex(mutex_type m) { return m ? pthread_mutex_lock(m) : EINVAL; }
int Thread_unlock_mutex(mutex_type m) { return m ? pthread_mutex_unlock(m) : EINVAL; }

void Thread_destroy_mutex(mutex_type m) {
    if (!m)
        return;
    pthread_mutex_destroy(m);
    free(m);
}

cond_type Thread_create_cond(void) {
    auto *c = static_cast<cond_type>(malloc(sizeof(cond_type_struct)));
    if (!c)
        return nullptr;
    pthread_cond_init(&c->cond, nullptr);
    pthread_mutex_init(&c->mutex, nullptr);
    return c;
}

int Thread_signal_cond(cond_type c) {
    if (!c)
        return EINVAL;
    pthread_mutex_lock(&c->mutex);
    int rc = pthread_cond_signal(&c->cond);
    pthread_mutex_unlock(&c->mutex);
    return rc;
}

// The long long factor keeps large second counts from overflowing int.
int Thread_wait_cond(cond_type c, int seconds) { return wait_until(c, deadline_after_ms(1000LL * seconds)); }

int Thread_wait_ms_cond(cond_type c, int milliseconds) { return wait_until(c, deadline_after_ms(milliseconds)); }

// No thread may still be waiting on or signalling c, because its mutex and memory go too.
int Thread_destroy_cond(cond_type c) {
    if (!c)
        return EINVAL;
    pthread_mutex_destroy(&c->mutex);
    pthread_cond_destroy(&c->cond);
    free(c);
    return 0;
}

} // extern "C"
