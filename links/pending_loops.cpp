/*
 * Weak forms of the BLE polling thread and the factory dispatcher until the BLE/MCU link's
 * messages and the factory test land: the first naps, the second frees each frame the dealer
 * link receives so its pool never runs dry.
 */
#include "core/log.h"
#include "links/link_api.h"
#include "links/worker.h"

extern "C" __attribute__((weak)) void *ble_poll_loop(void *arg) {
    while (links::keep_running(arg)) links::worker_nap(arg, 1000);
    return nullptr;
}

extern "C" __attribute__((weak)) void *factory_uart_handle_loop(void *arg) {
    links::EcuPool &pool = links::ecu_pool();
    while (links::keep_running(arg)) {
        uint32_t len = 0;
        int idx = pool.take_ready(2000, &len);
        if (idx < 0) continue;
        dmsg("%d/%s dealer frame of %u bytes dropped: no factory dispatcher\n", __LINE__, __func__, unsigned(len));
        pool.free_buf(idx);
    }
    return nullptr;
}
