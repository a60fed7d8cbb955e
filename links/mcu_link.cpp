/*
 * The BLE/MCU ("com") link on /dev/ttyHSL2, 38400 baud, with a pool of 64 receive buffers.
 *
 * Threads: the receive thread takes a free pool buffer, assembles a frame straight into it
 * (sized by byte 5 alone) and hands it to the handler thread, which calls the registered
 * bluetooth callback and frees the buffer. While an update is in progress (OTA mode) frames
 * are dropped at once. The polling thread belongs to the BLE link's messages (ble_poll.cpp).
 * The receive and polling threads stop cooperatively around the BLE chip update.
 */
#include <atomic>
#include <mutex>

#include <errno.h>
#include <string.h>

#include "cloud/cloud_commands.h"
#include "core/entry.h"
#include "core/log.h"
#include "links/link_api.h"
#include "links/receive.h"
#include "platform/host/os/iot_os.h"

int mcu_baud = 0;

namespace {

constexpr const char *kMcuDevice = "/dev/ttyHSL2";

/* Link state lives for the whole process (the threads never end): never destroyed at exit. */
links::SerialPort &hCom = *new links::SerialPort(kMcuDevice, B38400);
links::RequestSlot &request_mcu_slot = *new links::RequestSlot("BLE/MCU");
links::McuPool &buf_list = *new links::McuPool;
std::atomic<dev_frame_recv_cb> bluetooth_cb{nullptr};
std::atomic<int> g_dfu_uart_status{0};

links::Worker &recv_worker = *new links::Worker("BLE receive", lte_uart_recv_loop);
links::Worker &handle_worker = *new links::Worker("BLE handler", lte_uart_handle_loop);
std::once_flag init_once;

} // namespace

/* the polling pass (ble_poll.cpp) */
extern "C" void *communication_with_ble_loop(void *arg);
namespace {
links::Worker &poll_worker = *new links::Worker("BLE polling", communication_with_ble_loop);
}

namespace links {
RequestSlot &mcu_slot() { return request_mcu_slot; }
McuPool &mcu_pool() { return buf_list; }
} // namespace links

extern "C" {

int OpenMCUCom(void) {
    if (!hCom.open()) {
        int e = errno;
        dmsg("start open com hCom[%d][%s]------ .\n", e, strerror(e));
        mlog(IOT_LOG_ERROR, "start open com hCom[%d][%s]------ .\n", e, strerror(e));
        return 0;
    }
    mlog(IOT_LOG_DEBUG, "%s open com success :%s.\n", __func__, kMcuDevice);
    return 1;
}

int CloseMCUCom(void) {
    hCom.close();
    return 1;
}

int ReopenMCUCom(void) {
    if (!hCom.reopen(mcu_baud == 115200 ? B115200 : B38400)) {
        int e = errno;
        dmsg("start open com hCom[%d][%s]------ .\n", e, strerror(e));
        hCom.open_later(); /* the chip's side is away: the receive thread opens it once it is back */
        return 0;
    }
    mlog(IOT_LOG_DEBUG, "%s open com success :%s.\n", __func__, kMcuDevice);
    return 1;
}

int mcu_set_dfu_uart_status(int status) {
    g_dfu_uart_status.store(status);
    iot_sleep(1);
    return 1;
}

int write_com(const uint8_t *data, int len) { return hCom.write(data, len); }

int write_data_to_bluetooth(const uint8_t *data, int len) {
    dhex("--->>> write_data_to_bluetooth <<<---", data, len);
    int n = write_com(data, len);
    if (n < len) dmsg("%d/%s -----write to com failed---%d---%d---\n", __LINE__, __func__, len, n);
    return 1;
}

int write_data_to_mcu(const uint8_t *data, int len) {
    int n = write_com(data, len);
    if (n < len) dmsg("%d/%s -----write to com failed---%d---%d---\n", __LINE__, __func__, len, n);
    return 1;
}

int read_com_byte(uint8_t *buf, int seconds) {
    return hCom.read_byte(buf, seconds > 0 ? uint32_t(seconds) * 1000u : 0u);
}

int opencpu_bluetooth_recv_register(dev_frame_recv_cb cb) {
    bluetooth_cb.store(cb, std::memory_order_release);
    return 0;
}

static int write_mcu_request(const uint8_t *frame, int len) {
    dhex("--->>> request_bluetooth_data <<<---", frame, len);
    return write_com(frame, len);
}

int request_mcu_data(const uint8_t *frame, int len, int, uint8_t *answer) {
    return request_mcu_slot.request(frame, len, 2000, answer, write_mcu_request);
}

/* One receive run into a fresh pool buffer; returns when a frame was handed on, when no
 * buffer is free, or when the thread is asked to stop. */
int lte_uart_recv(void *worker) {
    return links::receive_into_pool(buf_list, hCom, links::kMcuSizing, worker, get_ota_mode, " ble get new buf failed ");
}

uint8_t *get_new_buf(void) {
    int idx = buf_list.get_new_buf();
    return idx < 0 ? nullptr : buf_list.buffer(idx);
}

int ble_push_buf_to_handle(uint8_t *buf, int len) {
    if (!buf_list.push(buf_list.index_of(buf), len > 0 ? uint32_t(len) : 0u)) {
        dmsg("%d/%s  -push failed--- \r\n", __LINE__, __func__);
        return 0;
    }
    return 1;
}

int free_new_buf(uint8_t *buf) {
    int idx = buf_list.index_of(buf);
    buf_list.free_buf(idx);
    return idx >= 0 ? 1 : 0;
}

void *lte_uart_recv_loop(void *arg) {
    while (links::keep_running(arg)) lte_uart_recv(arg);
    return nullptr;
}

void *lte_uart_handle_loop(void *arg) {
    while (links::keep_running(arg)) {
        uint32_t len = 0;
        int idx;
        while ((idx = buf_list.take_ready(2000, &len)) >= 0) {
            uint8_t *b = buf_list.buffer(idx);
            if (dev_frame_recv_cb cb = bluetooth_cb.load(std::memory_order_acquire))
                cb(b, int(b[FRAME_OFF_LEN]) + FRAME_OVERHEAD);
            buf_list.free_buf(idx);
        }
    }
    return nullptr;
}

int ble_read_thread_destroy(void) {
    poll_worker.stop();
    return 0;
}
int ble_read_thread_create(void) {
    poll_worker.start();
    return 0;
}
int ble_recv_thread_destroy(void) {
    recv_worker.stop();
    return 0;
}
int ble_recv_thread_create(void) {
    recv_worker.start();
    return 0;
}

int init_mcu_usart(void) {
    clear_app_init_success(); /* the launcher reports the app ready again after this start */
    mcu_baud = 38400;
    if (!OpenMCUCom()) {
        dmsg("%d/%s open com failed.\n", __LINE__, __func__);
        return 0;
    }
    recv_worker.start();
    handle_worker.start();
    poll_worker.start();
    return 1;
}

} // extern "C"
