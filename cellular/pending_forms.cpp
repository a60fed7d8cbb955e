/*
 * Weak empty forms of functions the cellular subsystem calls and other subsystems provide.
 * The owner's definition replaces each; each returns its owner's empty or failed result.
 */
#include <stdint.h>

#define CELL_WEAK extern "C" __attribute__((weak))

/* provided by the links subsystem (factory test) */
CELL_WEAK int get_factory_mode(void) { return 0; }
/* provided by the links subsystem (BLE link: the chip's MAC address, not written when unknown) */
CELL_WEAK int iot_get_bt_mac(uint8_t *) { return 1; }
