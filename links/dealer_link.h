/*
 * The dealer link's factory side: the factory-mode flag, the factory dispatcher and its table,
 * and the LEDs. The dealer port itself, its pool and its threads are in ecu_link.cpp.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* The factory-mode flag as the tester set it (0 at start); only 1 means factory mode: the
 * pollers, the LTE and MQTT checks, the report and motion loops pause, and the relays of the
 * GD32 and BLE/MCU links send to the dealer link. */
int get_factory_mode(void);
void set_factory_mode(int v);
/* Switches the network LED on. */
void set_net_led(void);
/* The dealer link's receive callback: registered, never called (frames go to the dispatcher). */
void dev_ECU_recv_handler(const uint8_t *frame, int len);

#ifdef __cplusplus
}

#include <span>
#include <stdint.h>

#include "links/gd32_handlers.h"

namespace links {
/* The factory message table (29 rows, in the order they are searched). */
std::span<const MsgItem> factory_message_table();
const MsgItem *factory_find(uint16_t id);
/* One received dealer frame through the table (the dispatcher thread's step). */
void factory_dispatch(const uint8_t *frame, int len);
} // namespace links
#endif
