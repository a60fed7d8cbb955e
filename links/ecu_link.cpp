/*
 * The dealer ("ecu") link on /dev/ttyHSL3, 115200 baud, with a pool of five 2100-byte
 * receive buffers.
 *
 * Threads: the receive thread assembles into a free pool buffer with a 100 ms byte wait and
 * marks a valid frame ready; the factory dispatcher thread (factory_uart_handle_loop, owned by
 * the factory test) takes ready buffers and frees them. The registered receive callback is
 * stored but never called: dealer frames go to the dispatcher.
 */
#include <atomic>

#include <errno.h>
#include <string.h>

#include "core/log.h"
#include "links/link_api.h"
#include "links/receive.h"

namespace {

constexpr const char *kEcuDevice = "/dev/ttyHSL3";

/* Link state lives for the whole process (the threads never end): never destroyed at exit. */
links::SerialPort &usart_ecu_port = *new links::SerialPort(kEcuDevice, B115200);
links::EcuPool &ecu_buf_list = *new links::EcuPool;
std::atomic<dev_frame_recv_cb> ecu_cb{nullptr};

links::Worker &recv_worker = *new links::Worker("dealer receive", factory_uart_recv_loop);
links::Worker &handle_worker = *new links::Worker("factory dispatcher", factory_uart_handle_loop);

} // namespace

namespace links {
EcuPool &ecu_pool() { return ecu_buf_list; }
} // namespace links

extern "C" {

int ecu_usart_CloseCom(void) {
    usart_ecu_port.close();
    return 1;
}

int ecu_write_com(const uint8_t *data, int len) { return usart_ecu_port.write(data, len); }

int write_data_to_ecu(const uint8_t *data, int len) {
    dhex("write_data_to_DealerTool:", data, len);
    return ecu_write_com(data, len);
}

int opencpu_ECU_recv_register(dev_frame_recv_cb cb) {
    ecu_cb.store(cb, std::memory_order_release);
    return 0;
}

/* One receive run into a fresh pool buffer (see lte_uart_recv). */
int test_factory_com_recv(void *worker) {
    return links::receive_into_pool(ecu_buf_list, usart_ecu_port, links::kEcuSizing, worker, nullptr, nullptr);
}

uint8_t *ecu_get_new_buf(void) {
    int idx = ecu_buf_list.get_new_buf();
    return idx < 0 ? nullptr : ecu_buf_list.buffer(idx);
}

void *factory_uart_recv_loop(void *arg) {
    while (links::keep_running(arg)) test_factory_com_recv(arg);
    return nullptr;
}

int init_factory_usart(void) {
    if (!usart_ecu_port.open()) {
        int e = errno;
        dmsg("start open com usart_ecu_fd[%d][%s]---------------------- .\n", e, strerror(e));
        dmsg("%d/%s open_com_failed.\n", __LINE__, __func__);
        mlog(IOT_LOG_ERROR, "%d/%s open %s failed: %s\n", __LINE__, __func__, kEcuDevice, strerror(e));
        return 0;
    }
    mlog(IOT_LOG_DEBUG, "open com success :%s.\n", kEcuDevice);
    handle_worker.start();
    recv_worker.start();
    dmsg("\n ecu_open_com return:%d\n", 1);
    return 1;
}

} // extern "C"
