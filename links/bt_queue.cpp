/*
 * The BT message queue: four buffers of at most 47 bytes that hand messages to the host's
 * BT-message callback (cb_bt_msg) on a worker thread of their own, so the caller never runs
 * the callback. A message that finds every buffer taken is dropped; a longer one is cut to
 * 47 bytes. The worker waits on the queue's condition (at most 2 s), takes the first full
 * buffer, calls the callback without the queue lock, then frees the buffer: one message per
 * wake-up. mcu_bt_init also sends the chip the MAC query once.
 */
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "core/companion.h"
#include "core/log.h"
#include "links/ble_link.h"
#include "links/worker.h"

namespace links {
namespace {

constexpr int kBtBuffers = 4;
constexpr size_t kBtMessageMax = 47;
constexpr uint32_t kBtWaitMs = 2000;

enum : uint8_t { kFree = 0, kFull = 2 };

struct BtQueue {
    std::mutex mu; /* g_bt_buf_mutex */
    std::condition_variable cv; /* g_bt_buf_cond */
    std::array<std::array<uint8_t, kBtMessageMax>, kBtBuffers> bt_buf_list{};
    std::array<uint8_t, kBtBuffers> bt_buf_list_status{};
    std::array<size_t, kBtBuffers> bt_buf_list_len{};

    int first_full() const {
        for (int i = 0; i < kBtBuffers; ++i)
            if (bt_buf_list_status[size_t(i)] == kFull) return i;
        return -1;
    }
};

/* Lives for the whole process (the worker never ends): never destroyed at exit. */
BtQueue &queue = *new BtQueue;
std::mutex &mac_mu = *new std::mutex;
uint8_t bt_mac[6] = {};

void *bt_handle_thread(void *arg);
Worker &bt_worker = *new Worker("BT worker", bt_handle_thread);

void *bt_handle_thread(void *arg) {
    while (keep_running(arg)) bt_worker_pass(kBtWaitMs);
    return nullptr;
}

} // namespace

bool bt_worker_pass(uint32_t wait_ms) {
    uint8_t msg[kBtMessageMax];
    size_t len = 0;
    int idx;
    {
        std::unique_lock<std::mutex> lk(queue.mu);
        queue.cv.wait_for(lk, std::chrono::milliseconds(wait_ms), [] { return queue.first_full() >= 0; });
        idx = queue.first_full(); /* bt_get_data_buf */
        if (idx < 0) return false;
        len = queue.bt_buf_list_len[size_t(idx)];
        std::memcpy(msg, queue.bt_buf_list[size_t(idx)].data(), len);
    }
    cb_bt_msg(msg, int(len));
    std::lock_guard<std::mutex> lk(queue.mu); /* bt_free_date_buf */
    queue.bt_buf_list[size_t(idx)].fill(0);
    queue.bt_buf_list_len[size_t(idx)] = 0;
    queue.bt_buf_list_status[size_t(idx)] = kFree;
    return true;
}

} // namespace links

extern "C" {

int bt_msg_arrived_handle(const uint8_t *data, int len) {
    using namespace links;
    if (!data || len <= 0) return 1;
    size_t n = size_t(len) < kBtMessageMax ? size_t(len) : kBtMessageMax;
    {
        std::lock_guard<std::mutex> lk(queue.mu); /* bt_push_to_empty_buf */
        for (int i = 0; i < kBtBuffers; ++i) {
            if (queue.bt_buf_list_status[size_t(i)] != kFree) continue;
            std::memcpy(queue.bt_buf_list[size_t(i)].data(), data, n);
            queue.bt_buf_list_len[size_t(i)] = n;
            queue.bt_buf_list_status[size_t(i)] = kFull;
            break;
        }
    }
    queue.cv.notify_one();
    return 1;
}

int mcu_bt_init(void) {
    get_bt_mac_info_cmd();
    {
        std::lock_guard<std::mutex> lk(links::mac_mu);
        std::memset(links::bt_mac, 0, sizeof links::bt_mac);
    }
    links::bt_worker.start();
    return 1;
}

int mcu_bt_deinit(void) { return 1; }

int iot_get_bt_mac(uint8_t *) { return 1; }

int get_bt_name_info(void) { return 1; }

int iot_get_battery_info(void) { return 0; }

} // extern "C"
