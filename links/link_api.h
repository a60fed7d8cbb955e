/*
 * The three serial links of the box (GD32 "lock" link, BLE/MCU "com" link, dealer "ecu"
 * link): start-up, ports, writes, receive-callback registration, request slots and the thread
 * control used around firmware updates. Writes return the number of bytes written unless said
 * otherwise.
 */
#pragma once

#include <stdint.h>

#include "core/device_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- start-up (BLE/MCU, then GD32, then dealer) ---- */
int init_mcu_usart(void);     /* 1, or 0 when the port cannot be opened (no threads then) */
int init_lock_usart(void);    /* always 1; threads start even without the port */
int init_factory_usart(void); /* 1, or 0 when the port cannot be opened (no threads then) */

/* ---- ports ---- */
int OpenMCUCom(void);
int CloseMCUCom(void);
/* The BLE/MCU port back to its link after the BLE chip update had it (closed and opened again
 * at mcu_baud): 1, or 0 when it cannot be opened. */
int ReopenMCUCom(void);
int lock_usart_CloseCom(void);
int ecu_usart_CloseCom(void);
int mcu_set_dfu_uart_status(int status);
extern int mcu_baud;

/* ---- writes ---- */
int write_com(const uint8_t *data, int len);
int write_data_to_bluetooth(const uint8_t *data, int len); /* 1 */
int write_data_to_mcu(const uint8_t *data, int len);       /* 1 */
int lock_write_com(const uint8_t *data, int len);
int write_data_to_GD(const uint8_t *data, int len);
int write_data_to_lock(const uint8_t *data, int len);
int ecu_write_com(const uint8_t *data, int len);
int write_data_to_ecu(const uint8_t *data, int len);

/* ---- one byte with a readiness wait: 1 with the byte, else 0 ---- */
int read_com_byte(uint8_t *buf, int seconds);
int lock_read_com_byte(uint8_t *buf, int seconds);

/* ---- receive callbacks: 0 ---- */
int opencpu_GD32_recv_register(dev_frame_recv_cb cb);
int opencpu_bluetooth_recv_register(dev_frame_recv_cb cb);
int opencpu_ECU_recv_register(dev_frame_recv_cb cb);

/* ---- request slots: answer length (answer holds 256 bytes) or 0 ---- */
int request_lock_com(const uint8_t *frame, int len, int seconds, uint8_t *answer);
int request_lock_ms_data(const uint8_t *frame, int len, int wait, uint8_t *answer); /* 100 ms */
int request_mcu_data(const uint8_t *frame, int len, int wait, uint8_t *answer);     /* 2 s */

/* ---- thread control around firmware updates: 0; stops are cooperative and finished on
 * return ---- */
int com_uart_read_thread_destroy(void); /* GD32 polling thread */
int com_uart_read_thread_create(void);
int ble_read_thread_destroy(void); /* BLE polling thread */
int ble_read_thread_create(void);
int ble_recv_thread_destroy(void); /* BLE receive thread */
int ble_recv_thread_create(void);

/* ---- receive pools by buffer: a free buffer (zero-filled, being filled) or null; hand a
 * filled buffer to the handler (1, or 0 with "-push failed-" for a foreign pointer); free it ---- */
uint8_t *get_new_buf(void);
int ble_push_buf_to_handle(uint8_t *buf, int len);
int free_new_buf(uint8_t *buf);
uint8_t *ecu_get_new_buf(void);

/* ---- thread bodies ---- */
void *lock_uart_recv_loop(void *arg);
void *lock_uart_handle_loop(void *arg);
void *communication_with_gd32_loop(void *arg);
void *lte_uart_recv_loop(void *arg);
void *lte_uart_handle_loop(void *arg);
void *factory_uart_recv_loop(void *arg);
void *factory_uart_handle_loop(void *arg);

#ifdef __cplusplus
}

#include "links/buffer_pool.h"
#include "links/request_slot.h"

namespace links {
RequestSlot &gd32_slot();
RequestSlot &mcu_slot();
/* Received-frame pools of the BLE/MCU link and the dealer link. */
using McuPool = BufferPool<64, 256>;
using EcuPool = BufferPool<5, 2100>;
McuPool &mcu_pool();
EcuPool &ecu_pool();
/* The GD32 callback as registered (null before). */
dev_frame_recv_cb gd32_callback();
} // namespace links
#endif
