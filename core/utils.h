/*
 * System utilities: shell commands, reboot / power-off / restart, CRC-16/ARC, MD5, byte
 * order, hexadecimal text, the byte ring FIFO and the boot-loader versions.
 *
 * Shell commands run through the OS boundary (iot_popen). Reboot and power-off go through
 * iot_platform_reboot / iot_platform_poweroff; the delayed forms run on threads of their own
 * so the caller can finish its answer first. State: the reboot flag and its uptime only.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#include <atomic>
extern "C" {
#endif

/* ---- Shell commands ---- */
/* Runs cmd through the shell. With out: clears it, reads at most out_len bytes and forces a
 * terminator into the last byte; without: reads and discards up to 16 bytes. 0 with the
 * pclose status in *status (when status is not null); -1 on failure. */
int execute_cmd(const char *cmd, int *status, char *out, int out_len);
/* 1 when the command ran and exited with code 0, else 0 with a printed reason. */
int execute_cmd_ignore_output(const char *cmd);
int execute_cmd_with_output(const char *cmd, char *out, int out_len);
/* Whole seconds of /proc/uptime. 1 on success, else 0 (logged at level 0). */
int get_system_uptime(uint64_t *seconds);

/* ---- Reboot, power-off, restart (cellular/power_actions.cpp: the last resort is the modem) ---- */
/* Thread: 5 s, sync, reboot through the platform; when the kernel refuses, set the reboot
 * flag and reset through the modem ("at+RESET"). */
void reboot_system(void);
/* At once, on the calling thread: sync, reboot; when the kernel refuses, "at+RESET". */
void reboot_system_now(void);
/* sysrq: enable, sync, remount read-only, reboot through the shell. 1 when all ran, else 0. */
int reboot_system_immediately(void);
/* Thread: "at+Poweroff" to the modem; when power is still on 10 s later, the platform
 * powers off. */
void poweroff_system(void);
/* Thread: restart the BLE chip, 5 s, end the process with status 0. */
void reload_app(void);
/* Records the uptime in up_time and sets sys_reboot_flag; 0 when the uptime is unreadable. */
int set_reboot_flag(void);
/* Reboot flag and the uptime when it was set. */
int get_reboot_flag(void);
uint64_t get_reboot_uptime(void);

/* ---- CRC-16/ARC (poly 0x8005 reflected, init 0, no final XOR; check 0xBB3D) ---- */
uint16_t crc16_IBM(const uint8_t *data, uint32_t len);
uint16_t crc16_ibm(const uint8_t *data, uint32_t len);
/* Bit reversal of 8 and 16 bits: *dst = reverse(*src). */
void InvertUINT8(uint8_t *dst, const uint8_t *src);
void InvertUint8(uint8_t *dst, const uint8_t *src);
void InvertUINT16(uint16_t *dst, const uint16_t *src);
void InvertUint16(uint16_t *dst, const uint16_t *src);

/* ---- MD5 (RFC 1321) ---- */
typedef struct psMd5_t {
    uint32_t state[4];
    uint64_t length; /* bits hashed so far */
    uint8_t buf[64];
} psMd5_t;
void psMd5Init(psMd5_t *md);
void psMd5Update(psMd5_t *md, const unsigned char *buf, uint32_t len);
/* Writes the 16-byte digest; returns 16 (0 for a null argument). */
int32_t psMd5Final(psMd5_t *md, unsigned char *hash);
/* Digest of a whole file (128-byte pieces). 1, or 0 when it cannot be opened (logged). */
int get_file_md5(const char *path, uint8_t digest[16]);
/* Digest as 32 lower-case hex digits and a terminator (1024-byte pieces). 1, or 0. */
int compute_file_md5(const char *path, char hex[33]);

/* ---- Byte order (this processor is little-endian: every conversion swaps) ---- */
/* 1 when the processor is big-endian, else 0. */
int checkCPUenDian(void);
int checkCPUendian(void);
uint32_t m_htonL(uint32_t v);
uint32_t m_ntohL(uint32_t v);
uint32_t m_htonl(uint32_t v);
uint32_t m_ntohl(uint32_t v);
uint16_t m_htonS(uint16_t v);
uint16_t m_ntohS(uint16_t v);
uint16_t m_htons(uint16_t v);
uint16_t m_ntohs(uint16_t v);
/* Prints "check_int_size is ok\r". */
void check_int_SIZE(void);
void check_int_size(void);

/* ---- Hexadecimal text ---- */
/* Each byte -> two upper-case digits, at most out_size / 2 bytes; no terminator. Returns the
 * number of characters written. */
int at_hex_to_chars(const uint8_t *bytes, int count, char *out, int out_size);
/* Pairs of hex digits -> bytes. Returns count / 2, or 0 for an odd count or a bad digit
 * (bytes before it are written). */
int at_chars_to_hex(const char *text, uint8_t *out, int count);
/* MD5 digest as 32 lower-case hex digits -> 16 bytes: 1, or 0 for a bad digit. */
int encode_32to16(const char *hex32, uint8_t out[16]);
/* 16 bytes -> 32 lower-case hex digits, no terminator. Returns 32. */
int decode_16to32(const uint8_t in[16], char *hex32);
/* Reverses len bytes in place. */
void ReverseTab(uint8_t *buf, int len);

/* ---- Byte ring FIFO: one producer, one consumer; capacity N holds N - 1 bytes ---- */
typedef struct ring_fifo {
    uint8_t *buf;
    uint32_t size;
#ifdef __cplusplus
    std::atomic<uint32_t> write; /* published by the producer */
    std::atomic<uint32_t> read;  /* published by the consumer */
#else
    uint32_t write;
    uint32_t read;
#endif
} ring_fifo;
/* -1 for null arguments (or a zero capacity), else 0 with both indices 0. */
int ring_fifo_init(ring_fifo *fifo, uint8_t *storage, uint32_t capacity);
int ring_fifo_isEmpty(ring_fifo *fifo);
int ring_fifo_isFull(ring_fifo *fifo);
/* 0, -1 for null, -2 when full. */
int ring_fifo_push(ring_fifo *fifo, uint8_t byte);
/* 0, -1 for null or empty. */
int ring_fifo_pop(ring_fifo *fifo, uint8_t *byte);
/* Bytes held. */
uint32_t get_ring_fifo_size(ring_fifo *fifo);

/* ---- Boot-loader versions ---- */
/* /proc/boot_version (fallback "RB200-V0000-20190909") into out (at least 25 bytes); returns
 * the length, 0 for null. */
int get_bootversion(char *out);
/* Secondary boot loader version from /dev/mtd0 (out of at least 21 bytes); returns the
 * length, 0 on failure. */
int get_sblversion(char *out);

#ifdef __cplusplus
}
#endif
