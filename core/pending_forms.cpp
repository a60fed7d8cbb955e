/*
 * Weak empty forms of functions that the start-up, the supervision loop, the device table and
 * the command verbs call and that other subsystems provide. A strong definition elsewhere in
 * the library replaces each one; each returns what its owner gives for the failed case.
 */
#include <stdint.h>

#include "core/config.h"
#include "core/device_table.h"

#define IOT_WEAK extern "C" __attribute__((weak))

/* provided by the bike links subsystem */
IOT_WEAK int mcu_bt_init(void) { return 0; }
/* provided by the bike links subsystem */
IOT_WEAK int mcu_bt_deinit(void) { return 1; }
/* provided by the bike links subsystem */
IOT_WEAK void disconnect_bt_device(void) {}
/* provided by the bike links subsystem */
IOT_WEAK void reboot_bt_device(void) {}
/* provided by the bike links subsystem */
IOT_WEAK void dev_ECU_recv_handler(const uint8_t *, int) {}
/* provided by the bike links subsystem */
IOT_WEAK void dev_bluetooth_recv_handler(const uint8_t *, int) {}
/* provided by the bike links subsystem */
IOT_WEAK int init_rb200(void) { return 1; }

