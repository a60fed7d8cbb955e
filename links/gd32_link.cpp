/*
 * The GD32 ("lock") link on /dev/ttyHSL1, 38400 baud, in two stages.
 *
 * Threads: the receive thread assembles frames from the port into its own 64-byte buffer and
 * pushes each valid frame byte by byte into the 2048-byte ring FIFO, then wakes the handler.
 * The handler thread pops the FIFO, assembles and validates again and calls the registered
 * GD32 callback, so message handlers never run on the receive thread. A request first waits
 * until the handler has handled what was received before it (drain_received). The polling thread
 * (gd32_poll.cpp) can be stopped and restarted around firmware updates.
 *
 * State: the port, the FIFO (one producer, one consumer, pushes and pops under the FIFO
 * mutex), the request slot and the callback pointer (an atomic).
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <errno.h>
#include <string.h>

#include "core/log.h"
#include "core/utils.h"
#include "links/bike_state.h"
#include "links/link_api.h"
#include "links/receive.h"
#include "platform/host/os/iot_console.h"

namespace {

constexpr const char *kGd32Device = "/dev/ttyHSL1";
constexpr uint32_t kFifoSize = 2048;

/* Link state lives for the whole process (the threads never end): never destroyed at exit. */
links::SerialPort &usart_lock_port = *new links::SerialPort(kGd32Device, B38400);
links::RequestSlot &request_com_slot = *new links::RequestSlot("GD32");
std::atomic<dev_frame_recv_cb> gd32_cb{nullptr};

uint8_t gd32_uart_msg[kFifoSize];
ring_fifo lock_com_fifo;
std::mutex &usart_lock_buf_mutex = *new std::mutex;
std::condition_variable &usart_lock_buf_cond = *new std::condition_variable;
bool fifo_signalled = false; /* predicate of the FIFO condition, under the FIFO mutex */
/* Frames pushed, and of those the ones the handler has handled (set when it finds the FIFO
 * empty, all callbacks of what it popped done): the request slot's drain waits on them. */
uint64_t frames_pushed = 0, frames_handled = 0;
std::condition_variable &handled_cond = *new std::condition_variable;
std::atomic<std::thread::id> handler_thread{};

links::Worker &recv_worker = *new links::Worker("GD32 receive", lock_uart_recv_loop);
links::Worker &handle_worker = *new links::Worker("GD32 handler", lock_uart_handle_loop);
links::Worker &poll_worker = *new links::Worker("GD32 polling", communication_with_gd32_loop);
std::once_flag init_once;

void push_frame(const uint8_t *frame, uint32_t len) {
    std::lock_guard<std::mutex> lk(usart_lock_buf_mutex);
    for (uint32_t i = 0; i < len; ++i) ring_fifo_push(&lock_com_fifo, frame[i]); /* full: byte dropped */
    ++frames_pushed;
    fifo_signalled = true;
    usart_lock_buf_cond.notify_one();
}

bool pop_byte(uint8_t *b) {
    std::lock_guard<std::mutex> lk(usart_lock_buf_mutex);
    if (ring_fifo_pop(&lock_com_fifo, b) == 0) return true;
    frames_handled = frames_pushed;
    handled_cond.notify_all();
    return false;
}

/* The request slot's drain: until the handler has handled what was pushed before the call
 * (at once on the handler thread itself, which handles nothing while it requests). */
bool drain_received(uint32_t max_ms) {
    if (std::this_thread::get_id() == handler_thread.load()) return true;
    std::unique_lock<std::mutex> lk(usart_lock_buf_mutex);
    const uint64_t target = frames_pushed;
    return handled_cond.wait_for(lk, std::chrono::milliseconds(max_ms), [target] { return frames_handled >= target; });
}

} // namespace

namespace links {
RequestSlot &gd32_slot() { return request_com_slot; }
dev_frame_recv_cb gd32_callback() { return gd32_cb.load(std::memory_order_acquire); }
} // namespace links

extern "C" {

int lock_usart_CloseCom(void) {
    usart_lock_port.close();
    return 1;
}

int lock_write_com(const uint8_t *data, int len) { return usart_lock_port.write(data, len); }

int write_data_to_GD(const uint8_t *data, int len) {
    dhex("write_data_to_GD:", data, len);
    return lock_write_com(data, len);
}

int write_data_to_lock(const uint8_t *data, int len) {
    dhex("write_data_to_lock req:", data, len);
    return lock_write_com(data, len);
}

int lock_read_com_byte(uint8_t *buf, int seconds) {
    return usart_lock_port.read_byte(buf, seconds > 0 ? uint32_t(seconds) * 1000u : 0u);
}

int opencpu_GD32_recv_register(dev_frame_recv_cb cb) {
    gd32_cb.store(cb, std::memory_order_release);
    return 0;
}

int request_lock_com(const uint8_t *frame, int len, int seconds, uint8_t *answer) {
    dmsg(" request_ecu_data ready send \n");
    return request_com_slot.request(frame, len, seconds > 0 ? uint32_t(seconds) * 1000u : 0u, answer, write_data_to_GD);
}

int request_lock_ms_data(const uint8_t *frame, int len, int, uint8_t *answer) {
    dmsg(" request_ecu_data ready send \n");
    return request_com_slot.request(frame, len, 100, answer, write_data_to_GD);
}

/* One receive run: assemble until a valid frame, then pass it on through the FIFO. */
int test_lock_com_recv(void *worker) {
    static uint8_t buf[links::kGd32Sizing.capacity];
    static links::FrameAssembler a(links::kGd32Sizing, buf);
    if (!links::receive_frame(usart_lock_port, a, worker)) return 0;
    push_frame(a.buffer(), a.length());
    return 1;
}

void *lock_uart_recv_loop(void *arg) {
    while (links::keep_running(arg)) test_lock_com_recv(arg);
    return nullptr;
}

void *lock_uart_handle_loop(void *arg) {
    handler_thread.store(std::this_thread::get_id());
    uint8_t buf[links::kGd32Sizing.capacity];
    links::FrameAssembler a(links::kGd32Sizing, buf);
    while (links::keep_running(arg)) {
        iot_console_flush_before_sleep(); /* the frames' console lines end with the handling */
        {
            std::unique_lock<std::mutex> lk(usart_lock_buf_mutex);
            usart_lock_buf_cond.wait_for(lk, std::chrono::seconds(2), [] { return fifo_signalled; });
            fifo_signalled = false;
        }
        std::memset(buf, 0, sizeof buf);
        a.reset();
        uint8_t b = 0;
        while (pop_byte(&b)) {
            if (a.feed(b) != links::FrameAssembler::Step::complete) continue;
            if (!check_corvan_msg_valid(a.buffer(), int(a.length()))) {
                dmsg("%d/%s check_error \n", __LINE__, __func__);
                continue;
            }
            if (dev_frame_recv_cb cb = links::gd32_callback()) cb(a.buffer(), int(a.length()));
        }
    }
    return nullptr;
}

int com_uart_read_thread_destroy(void) {
    poll_worker.stop();
    return 0;
}

int com_uart_read_thread_create(void) {
    poll_worker.start();
    return 0;
}

int init_lock_usart(void) {
    std::call_once(init_once, [] {
        clear_battery_info_t();
        clear_mc_info_t();
        ring_fifo_init(&lock_com_fifo, gd32_uart_msg, kFifoSize);
        request_com_slot.set_drain(drain_received);
    });
    if (!usart_lock_port.open()) {
        int e = errno;
        dmsg("start open com usart_lock_fd[%d][%s]---------------------- .\n", e, strerror(e));
        mlog(IOT_LOG_ERROR, "%d/%s open %s failed: %s\n", __LINE__, __func__, kGd32Device, strerror(e));
    } else {
        mlog(IOT_LOG_DEBUG, "open com success :%s.\n", kGd32Device);
    }
    handle_worker.start();
    recv_worker.start();
    poll_worker.start();
    return 1;
}

} // extern "C"
