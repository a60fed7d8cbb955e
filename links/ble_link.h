/*
 * The BLE/MCU link's message side as the rest of the service sees it: the router for frames
 * addressed to the phone app, the "AT>" package, the BLE worker and the BLE chip's controls.
 * Until the BLE/MCU link messages land these do nothing (ble_link_empty.cpp).
 */
#pragma once

#include <stdint.h>

#include "links/caret_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Frames from the GD32 link addressed to the app (0x04) or the BLE chip. */
void router_ble_data(const uint8_t *frame, int len);
/* The "AT>" package relayed from the GD32 link. */
int post_BlePackageProtocol(const uint8_t *frame, int len);
/* BLE worker thread: start (1 when started) and stop (1). */
int mcu_bt_init(void);
int mcu_bt_deinit(void);
/* The chip's MAC address: 1, and out is left as it is while the chip has not reported one. */
int iot_get_bt_mac(uint8_t *out);
/* Thread body of the BLE/MCU polling thread (started by init_mcu_usart). */
void *ble_poll_loop(void *arg);

#ifdef __cplusplus
}
#endif
