/*
 * The update job thread: the cloud handler hands each "ota" request here and goes on with the
 * next message, so commands (lock, unlock, ...) are answered while a job downloads and
 * flashes for minutes. One job at a time: a request that arrives while one runs is answered
 * at once with result 0 ("another update is running").
 *
 * State: one request buffer under its mutex, and the thread that runs it (started with the
 * first request, kept for the life of the process, waiting on its condition between jobs).
 */
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/thread.h"
#include "update/ota_jobs.h"
#include "update/update.h"

namespace {

constexpr int kRequestMax = 1024; /* a pool buffer's data */
constexpr int kIdMax = 64;

struct Job {
    bool queued = false;
    bool running = false;
    char id[kIdMax] = {0};
    uint8_t request[kRequestMax] = {0};
    int length = 0;
};

/* lives as long as the process: never destroyed at exit under the waiting thread */
std::mutex &g_mu = *new std::mutex;
std::condition_variable &g_cv = *new std::condition_variable;
Job &g_job = *new Job;
std::once_flag g_started;

void *job_loop(void *) {
    Thread_set_name("update jobs");
    static Job job; /* the copy the thread works on */
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(g_mu);
            g_cv.wait(lk, [] { return g_job.queued; });
            g_job.queued = false;
            g_job.running = true;
            job = g_job;
        }
        iot_ota_task_handle(job.id, job.request, job.length);
        std::lock_guard<std::mutex> lk(g_mu);
        g_job.running = false;
        g_cv.notify_all();
    }
    return nullptr;
}

} // namespace

namespace update {
bool ota_job_idle() {
    std::lock_guard<std::mutex> lk(g_mu);
    return !g_job.queued && !g_job.running;
}
} // namespace update

extern "C" void iot_ota_task_queue(const char *id, const uint8_t *request, int length) {
    if (!request || length < OTA_REQUEST_HEAD || length > kRequestMax) {
        iot_ota_task_handle(id, request, length); /* refused there, without waiting */
        return;
    }
    std::call_once(g_started, [] { Thread_start(job_loop, nullptr); });
    std::unique_lock<std::mutex> lk(g_mu);
    if (g_job.queued || g_job.running) {
        lk.unlock();
        printf("ota request %s refused: another update is running\r\n", id ? id : "");
        switch (request[8]) { /* only the targets that are answered at all */
        case OTA_MC:
        case OTA_Display:
        case OTA_OPENCPU:
        case OTA_GD32: update::answer_ota_with(id, request, length, 0, update::OtaReason::busy); break;
        default: break;
        }
        return;
    }
    snprintf(g_job.id, sizeof g_job.id, "%s", id ? id : "");
    memcpy(g_job.request, request, size_t(length));
    g_job.length = length;
    g_job.queued = true;
    g_cv.notify_all();
}
