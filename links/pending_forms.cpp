/*
 * Weak empty forms of functions the bike links call and other parts provide. A strong
 * definition elsewhere in the library replaces each one; each returns what its owner gives
 * for the empty case.
 */
#include <stdint.h>

#include "core/device_table.h"

#define LINKS_WEAK extern "C" __attribute__((weak))

/* provided by the BLE/MCU link messages; does nothing until the BLE link lands */
LINKS_WEAK void router_ble_data(const uint8_t *, int) {}
/* provided by the BLE/MCU link messages; does nothing until the BLE link lands */
LINKS_WEAK int post_BlePackageProtocol(const uint8_t *, int) { return 0; }
/* provided by the BLE/MCU link messages; does nothing until the BLE link lands */
LINKS_WEAK void dev_bluetooth_recv_handler(const uint8_t *, int) {}
/* provided by the BLE/MCU link messages; does nothing until the BLE link lands */
LINKS_WEAK int mcu_bt_init(void) { return 0; }
/* provided by the BLE/MCU link messages; does nothing until the BLE link lands */
LINKS_WEAK int mcu_bt_deinit(void) { return 1; }
/* provided by the BLE/MCU link messages; does nothing until the BLE link lands */
LINKS_WEAK void disconnect_bt_device(void) {}
/* provided by the BLE/MCU link messages; does nothing until the BLE link lands */
LINKS_WEAK void reboot_bt_device(void) {}

/* provided by the factory test; does nothing until the dealer link lands */
LINKS_WEAK int get_factory_mode(void) { return 0; }
/* provided by the factory test; does nothing until the dealer link lands */
LINKS_WEAK void dev_ECU_recv_handler(const uint8_t *, int) {}

/* provided by the firmware update subsystem */
LINKS_WEAK int handle_opencpu_upgrade_task(int, const uint8_t *, int) { return 0; }
