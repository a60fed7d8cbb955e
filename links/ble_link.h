/*
 * The BLE/MCU link's messages: the phone app (node 0x04) reaches the box through the BLE chip
 * (node 0x07). Frames the chip hands up are answered by the box (addressed to 0x06) or passed
 * on to the bike (GD32 link; the dealer link in factory mode); frames for the app are wrapped
 * in an "AT>" package and handed down to the chip. Also the chip's own record (pack voltage,
 * main-battery status), its 10-second polling, the BT message queue, and the caret frames
 * (links/caret_frame.h).
 *
 * Message handlers return 0, or -1 when they refuse a frame (short, gated, ...).
 */
#pragma once

#include <stdint.h>

#include "links/caret_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- receive side (BLE handler thread) ---- */
/* The bluetooth receive callback: frames for 0x06 go to the local table, the rest downlink. */
void dev_bluetooth_recv_handler(const uint8_t *frame, int len);
void local_OpenCPU_frame(const uint8_t *frame, int len);
void downlink_app_frame(const uint8_t *frame, int len);
/* GD32-link frames addressed to the app (GD32 handler thread). */
void router_ble_data(const uint8_t *frame, int len);

/* ---- the "AT>" package: "AT>" 00 05 L frame[L] 0D 0A (L + 8 bytes, L at most 247) ---- */
#define BLE_PACKAGE_OVERHEAD 8
#define BLE_PACKAGE_MAX_FRAME 247
/* Wraps and sends the frame: 0; -1 (logged, nothing sent) when it is missing or too long. */
int post_BlePackageProtocol(const uint8_t *frame, int len);

/* ---- the BLE chip record (15 bytes, zero at start) ---- */
typedef struct __attribute__((packed)) iot_battery_t {
    uint16_t pack_voltage;        /* from the chip's 0xf402 answer (sent high byte first) */
    uint8_t charging;             /* nothing sets it: 0 */
    uint8_t reserved;
    uint8_t main_battery_status;  /* payload[0] of 0xf404 */
    uint8_t ble_version[4];       /* filled only in the extra-data report's copy */
    uint8_t unused[6];
} iot_battery_t;
/* A consistent copy of the record (safe from any thread). */
iot_battery_t get_iot_battery_info(void);

/* ---- BLE polling: pack voltage and main-battery status every 10 s ---- */
/* One pass: two queries 5 s apart, or a 1 s nap while the factory or OTA mode is on.
 * arg: the polling Worker (null: plain sleeps through the clock seam). */
void communication_with_ble(void *arg);
void *communication_with_ble_loop(void *arg);

/* ---- the BT message queue (4 messages of at most 47 bytes) and its worker ---- */
/* Creates the queue, sends the MAC query, clears the stored MAC, starts the worker: 1. */
int mcu_bt_init(void);
int mcu_bt_deinit(void); /* 1 */
/* Queues a message for the host's BT-message callback (a full queue drops it): 1. */
int bt_msg_arrived_handle(const uint8_t *data, int len);
/* Fixed answers of the launcher interface: the MAC (1, out untouched), the name (1), the
 * battery (0). */
int iot_get_bt_mac(uint8_t *out);
int get_bt_name_info(void);
int iot_get_battery_info(void);

#ifdef __cplusplus
}

#include <span>

#include "links/gd32_handlers.h"

namespace links {
/* The local message table (22 rows, in the order the link searches them). */
std::span<const MsgItem> ble_message_table();
const MsgItem *ble_find(uint16_t id);
/* Sets the record's pack voltage and main-battery status (the handlers and tests). */
void ble_record_store_voltage(uint16_t v);
void ble_record_store_status(uint8_t s);
/* One pass of the BT worker: waits up to wait_ms for a message, hands one to cb_bt_msg.
 * true when one was handled. */
bool bt_worker_pass(uint32_t wait_ms);
} // namespace links
#endif
