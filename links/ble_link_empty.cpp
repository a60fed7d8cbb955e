/*
 * Empty forms of the BLE/MCU link's messages: each does nothing until the BLE/MCU link
 * messages land. The port, its pool and its threads are real (mcu_link.cpp); frames that reach
 * this side are dropped here.
 */
#include "core/device_table.h"
#include "links/ble_link.h"
#include "links/worker.h"

extern "C" {

void router_ble_data(const uint8_t *, int) {}

int post_BlePackageProtocol(const uint8_t *, int) { return 0; }

void dev_bluetooth_recv_handler(const uint8_t *, int) {}

int mcu_bt_init(void) { return 0; }

int mcu_bt_deinit(void) { return 1; }

int iot_get_bt_mac(uint8_t *) { return 1; }

void *ble_poll_loop(void *arg) {
    while (links::keep_running(arg))
        links::worker_nap(arg, 1000);
    return nullptr;
}

} // extern "C"
