/*
 * Cloud receive pool: 20 buffers, allocated once, each with a state word
 * (0 free, 1 being filled, 2 ready, 3 being handled).
 *
 * The MQTT receive thread fills a free buffer and marks it ready; the cloud handler thread
 * takes ready buffers oldest first (the order they became ready: slot order when they were
 * filled together) and frees them after routing. The state words are read and changed only
 * under cloud_cmd_mutex; a buffer's contents belong to the producer while it is being filled
 * and to the consumer afterwards, so they need no lock. The handler waits on cloud_recv_cond
 * with a 10 s time-out and drains after every wake-up and every time-out, because a signal
 * sent while it is busy is lost.
 *
 * A message that finds every buffer taken is not dropped: dev_yun_recv_handler says so (0)
 * and the MQTT session leaves it with the library, which keeps it at the head of its queue
 * and hands it again on its next cycle (the next packet, or its one-second timer): later
 * messages wait behind it, in order, never lost.
 */
#include "cloud/cloud_pool.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "cloud/cloud_commands.h"
#include "core/log.h"
#include "core/thread.h"
#include "core/utils.h"

namespace {

enum BufState : int { kFree = 0, kFilling = 1, kReady = 2, kHandling = 3 };

constexpr int kWaitSeconds = 10;
constexpr int kMaxPayloadText = 2 * CLOUD_DATA_SIZE;

std::mutex cloud_cmd_mutex;
cloud_recv_info_t *cloudbuf_list[CLOUD_POOL_SIZE];
int cloudbuf_list_v[CLOUD_POOL_SIZE];
uint64_t cloudbuf_ready_seq[CLOUD_POOL_SIZE]; /* when each ready buffer became ready */
uint64_t g_next_seq = 0;                      /* under cloud_cmd_mutex */
cond_type cloud_recv_cond = nullptr;
std::once_flag pool_once;
std::once_flag thread_once;

int slot_of_locked(const cloud_recv_info_t *b) {
    for (int i = 0; i < CLOUD_POOL_SIZE; ++i)
        if (cloudbuf_list[i] == b)
            return i;
    return -1;
}

} // namespace

namespace cloud {

void pool_init() {
    std::call_once(pool_once, [] {
        cloud_recv_cond = Thread_create_cond();
        std::lock_guard<std::mutex> lock(cloud_cmd_mutex);
        for (int i = 0; i < CLOUD_POOL_SIZE; ++i) {
            cloudbuf_list[i] = new cloud_recv_info_t();
            cloudbuf_list_v[i] = kFree;
        }
    });
}

void pool_reset() {
    std::lock_guard<std::mutex> lock(cloud_cmd_mutex);
    for (int &v : cloudbuf_list_v)
        v = kFree;
}

cloud_recv_info_t *pool_take_ready() {
    std::lock_guard<std::mutex> lock(cloud_cmd_mutex);
    int oldest = -1;
    for (int i = 0; i < CLOUD_POOL_SIZE; ++i)
        if (cloudbuf_list[i] && cloudbuf_list_v[i] == kReady &&
            (oldest < 0 || cloudbuf_ready_seq[i] < cloudbuf_ready_seq[oldest]))
            oldest = i;
    if (oldest < 0)
        return nullptr;
    cloudbuf_list_v[oldest] = kHandling;
    printf("get_new_data_cloudbuf: %d,%x,%x\r\n", oldest, cloudbuf_list_v[oldest],
           unsigned(uintptr_t(cloudbuf_list[oldest])));
    return cloudbuf_list[oldest];
}

int pool_slot_of(const cloud_recv_info_t *b) {
    std::lock_guard<std::mutex> lock(cloud_cmd_mutex);
    return slot_of_locked(b);
}

} // namespace cloud

extern "C" {

void get_new_cloudbuf(cloud_recv_info_t **out) {
    if (!out)
        return;
    *out = nullptr;
    std::lock_guard<std::mutex> lock(cloud_cmd_mutex);
    for (int i = 0; i < CLOUD_POOL_SIZE; ++i) {
        if (cloudbuf_list[i] && cloudbuf_list_v[i] == kFree) {
            memset(cloudbuf_list[i], 0, sizeof(cloud_recv_info_t));
            cloudbuf_list_v[i] = kFilling;
            printf("get_new_cloudbuf: %d,%x,%x\r\n", i, cloudbuf_list_v[i], unsigned(uintptr_t(cloudbuf_list[i])));
            *out = cloudbuf_list[i];
            return;
        }
    }
}

void free_new_cloudbuf(cloud_recv_info_t *b) {
    std::lock_guard<std::mutex> lock(cloud_cmd_mutex);
    int i = slot_of_locked(b);
    if (i >= 0) {
        cloudbuf_list_v[i] = kFree;
        printf("  -free_new_cloudbuf--- %d,%x\r\n", i, unsigned(uintptr_t(b)));
    }
}

int dev_yun_recv_handler(const char *topic, const char *payload, int len) {
    if (!topic || !payload || len < 0)
        return 1;
    if (len > kMaxPayloadText) {
        mlog(IOT_LOG_ERROR, "%d/%s payload of %d characters does not fit %d bytes, dropped\n", __LINE__,
             __func__, len, CLOUD_DATA_SIZE);
        printf("%d/%s payload of %d characters too long, dropped\n", __LINE__, __func__, len);
        return 1;
    }
    cloud_recv_info_t *b = nullptr;
    get_new_cloudbuf(&b);
    if (!b) {
        printf(" cloud get new buf failed: not taken, offered again \n");
        return 0;
    }
    printf(" cloud_recv_info_t: %x \n", unsigned(uintptr_t(b)));
    snprintf(b->topic, sizeof b->topic, "%s", topic);
    b->length = at_chars_to_hex(payload, b->data, len);
    if (b->length <= 0) {
        b->length = 0;
        memset(b->data, 0, sizeof b->data);
    }
    {
        std::lock_guard<std::mutex> lock(cloud_cmd_mutex);
        int i = slot_of_locked(b);
        cloudbuf_list_v[i] = kReady;
        cloudbuf_ready_seq[i] = ++g_next_seq;
        printf("push_cloudbuf_to_handle: %d,%x \r\n", i, unsigned(uintptr_t(b)));
    }
    if (cloud_recv_cond)
        Thread_signal_cond(cloud_recv_cond);
    return 1;
}

void *handle_cloud_recv_loop(void *) {
    Thread_set_name("cloud commands");
    for (;;) {
        Thread_wait_cond(cloud_recv_cond, kWaitSeconds);
        handle_cloud_recv_task();
    }
    return nullptr;
}

int init_corvan_handle(void) {
    cloud::pool_init();
    set_ota_mode(0);
    std::call_once(thread_once, [] { Thread_start(handle_cloud_recv_loop, nullptr); });
    return 1;
}

} // extern "C"
