/*
 * Services the bike links call whose owners have not published a header yet, declared with
 * their documented signatures. Weak empty forms are in pending_forms.cpp; each declaration
 * moves to its owner's header once that exists.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* BLE/MCU link messages: frames from the GD32 link addressed to the app; the "AT>" package. */
void router_ble_data(const uint8_t *frame, int len);
int post_BlePackageProtocol(const uint8_t *frame, int len);
/* Factory test: the factory-mode flag (1 = on). */
int get_factory_mode(void);
/* Firmware update: one bootloader command addressed to the box (link 1 = GD32). */
int handle_opencpu_upgrade_task(int link, const uint8_t *frame, int len);

#ifdef __cplusplus
}
#endif
