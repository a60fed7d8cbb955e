/*
 * BLE chip update over the BLE/MCU port (uart_mcu_update, declared in update/update.h): the
 * switch phase that asks the chip's application to restart into its bootloader, and the DFU
 * transfer that sends the images of a DFU package (a zip archive with a "manifest.json") with
 * the bootloader's object protocol over SLIP.
 *
 * Layers, bottom up: the port (uart_drv_*: the tty, raw 8N1, 5 s read time-out), SLIP framing
 * (uart_slip_*, encode_slip, decode_slip), DFU requests (dfu_serial_*), images and the package
 * (dfu_send_object, dfu_send_package). All DFU functions return 0 on success and a non-zero
 * error code otherwise (2: the bootloader's CRC or offset disagrees), and report errors
 * through logger_error. One update runs at a time, on the caller's thread.
 */
#pragma once

#include <stdint.h>

#include "update/update.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the DFU port ---- */
#define DFU_PORT_NAME_MAX 14 /* device name below /dev/ */
typedef struct uart_drv_t {
    char p_PortName[DFU_PORT_NAME_MAX + 1];
    int tty_fd; /* -1 when closed */
} uart_drv_t;

int uart_drv_open(uart_drv_t *drv);
int uart_drv_close(uart_drv_t *drv);
/* Discards unread input, then writes everything. */
int uart_drv_send(uart_drv_t *drv, const uint8_t *data, uint32_t len);
/* Reads what has arrived (waits up to the port's 5 s time-out for the first byte); *got = 0
 * on a time-out. */
int uart_drv_receive(uart_drv_t *drv, uint8_t *data, uint32_t cap, uint32_t *got);

/* ---- SLIP ---- */
#define SLIP_MAX_REQUEST 128
/* dst must hold 2 * src_len + 1 bytes; *dst_len is the encoded length, end byte included. */
int encode_slip(uint8_t *dst, uint32_t *dst_len, const uint8_t *src, uint32_t src_len);
/* Decodes the frame at the start of src up to its 0xC0 into dst (dst_cap bytes). 0 with the
 * frame in dst[0..*dst_len); -1 when src holds no whole frame, an escape is invalid or the
 * frame does not fit. */
int decode_slip(uint8_t *dst, uint32_t dst_cap, uint32_t *dst_len, const uint8_t *src, uint32_t src_len);
int uart_slip_open(uart_drv_t *drv);
int uart_slip_close(uart_drv_t *drv);
/* One request (at most 128 bytes), SLIP-encoded. */
int uart_slip_send(uart_drv_t *drv, const uint8_t *data, uint32_t len);
/* One decoded answer into data (cap bytes). */
int uart_slip_receive(uart_drv_t *drv, uint8_t *data, uint32_t cap, uint32_t *len);

/* ---- DFU requests ---- */
#define DFU_OBJ_COMMAND 1
#define DFU_OBJ_DATA 2
int dfu_serial_open(uart_drv_t *drv);
int dfu_serial_close(uart_drv_t *drv); /* does nothing */
int dfu_serial_ping(uart_drv_t *drv, uint8_t id);
int dfu_serial_select_obj(uart_drv_t *drv, uint8_t type, uint32_t *max_size, uint32_t *offset, uint32_t *crc);
int dfu_serial_create_obj(uart_drv_t *drv, uint8_t type, uint32_t size);
int dfu_serial_execute_obj(uart_drv_t *drv);
/* Writes data in MTU-sized requests, continues *crc (CRC-32) over it and checks the
 * bootloader's offset (offset + len) and CRC. */
int dfu_serial_stream_data_crc(uart_drv_t *drv, const uint8_t *data, uint32_t len, uint32_t offset, uint32_t *crc);
int dfu_serial_send_init_packet(uart_drv_t *drv, const uint8_t *data, uint32_t len);
int dfu_serial_send_firmware(uart_drv_t *drv, const uint8_t *data, uint32_t len);
int dfu_serial_send(uart_drv_t *drv, const uint8_t *request, uint32_t len);
/* Checks an answer's head: 0 for 0x60, opcode, result 1; otherwise 1 with the reason logged.
 * Reads rsp[0..len) only. */
int dfu_serial_check_rsp(const uint8_t *rsp, uint32_t len, uint8_t opcode);
/* Reads the answer to opcode and checks its head (0x60, opcode, result 1). The answer stays
 * in the module's answer buffer: *rsp points at it, *rsp_len is its length. */
int dfu_serial_get_rsp(uart_drv_t *drv, uint8_t opcode, const uint8_t **rsp, uint32_t *rsp_len);
/* The MTU the bootloader reported (0 before an open). */
uint16_t dfu_serial_mtu(void);

/* ---- package and images ---- */
int dfu_send_package(uart_drv_t *drv, const char *package);
/* The 5 s pause after a bootloader-side image of a two-image package. */
void delay_connect(void);
/* archive: the open package (a zip_t). */
int dfu_send_object(uart_drv_t *drv, const char *bin_name, const char *dat_name, void *archive);

/* ---- switch phase on /dev/ttyHSL2 ---- */
int switch_mcu_to_boot(void); /* 1 when the bootloader answers */
int OpenDfuCom(int baud);
int CloseDfuCom(void);
int write_dfucom(const uint8_t *data, int len);
int read_dfu_byte(uint8_t *buf, int seconds);
void *dfu_uart_recv_loop(void *arg);
/* Answer bytes copied into answer (64 bytes), or 0. */
int request_dfu_data(const uint8_t *data, int len, uint8_t *answer);
int check_mcu_app_version(void);
int call_mcu_switch_to_boot(void);
int check_mcu_boot_mode(void);
int reset_dfu_boot_to_app(void);

/* ---- logging of the DFU transfer ---- */
void logger_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void logger_info_1(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void logger_info_2(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void logger_info_3(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void logger_set_info_level(int level);
int logger_get_info_level(void);

#ifdef __cplusplus
}

#include <cstdio>

namespace dfu {
/* Where logger_error writes (null: standard error again); the fuzz targets silence it. */
void set_error_stream(FILE *f);
} // namespace dfu
#endif
