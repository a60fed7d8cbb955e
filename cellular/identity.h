/*
 * The modem's AT channel and the identity and status queries every subsystem uses.
 *
 * exec_at serialises its callers through one lock (created by init_lte_common, see
 * cellular/lte.h) and opens the AT port /dev/smd7 for each command. The identity readers go
 * through the module API library (libzt_common_api.so) and take no lock of their own.
 * State: the cached signal index lte_csq and the modem_info record only.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the record filled by get_modem_info: 32 bytes serial number text, NUL padded, then
 * LTE calibration, PCBA test 1 and PCBA test 2 status bytes. */
#define MODEM_INFO_LEN 35

/* ---- AT channel ---- */
/* Sends cmd (ending in "\r\n") and collects the answer behind the modem's echo in buf (not
 * cleared: callers pass a zeroed buffer and search it). Returns the byte count of the last
 * chunk read (the write's count when nothing was read); 0 when cmd or buf is null or the port
 * cannot be opened. Waits 2 s per read. Holds the AT lock for the whole exchange. */
int exec_at(const char *cmd, char *buf, int size);
/* As exec_at with the per-read wait in seconds, without the lock. */
int exec_at_timeout(const char *cmd, char *buf, int size, int seconds);

/* ---- AT operations ---- */
/* Module serial number ("AT+LCTSN=0,5"): up to 32 characters into out (no terminator added);
 * returns their count, 0 on failure. */
int get_sn(char *out);
/* "AT+CSQ": *out receives the RSSI index when the answer parses; always returns 0. */
int get_csq(uint8_t *out);
/* Refreshes the cached RSSI index (up to three reads until it is in 1..31). */
void load_csq(void);
/* Writes the cached RSSI index (0..31, 99 unknown, 0 before the first read) to *out; returns out. */
uint8_t *get_lte_csq(uint8_t *out);
/* 1 when the SIM answers READY to "AT+CPIN?", else 0. */
int check_modem(void);
/* Radio generation from "AT+PSRAT": 3 LTE/TD-SCDMA, 2 WCDMA family, 1 2G/CDMA, 0 none. */
int get_standard(void);
/* "AT+CFUN=0" / "AT+CFUN=1": 0 when the modem answers OK, else -1. */
int network_set_airplane_on(void);
int network_set_airplane_off(void);
/* "AT+RESET": 1 when the modem answers OK, else 0. */
int lte_restart(void);

/* ---- Identity queries ---- */
/* IMEI into out (at least 20 bytes, terminated): its length, 0 unless longer than 10. */
int get_imei(char *out);
/* ICCID into out (at least 30 bytes, terminated): its length when 11..29, else 0. */
int get_iccid(char *out);
/* IMSI into out (at least 20 bytes): its length, 0 after three failed tries (1 s apart). */
int get_imsi(char *out);
/* Hands "set_imei_<IMEI>" to the launcher's command hook. */
void load_imei(void);
/* Serving LTE cell: MCC, MNC, physical cell id, tracking-area code, RSRP in dBm. 1 on success
 * (all 0 on a network without LTE cell information), 0 on failure (outputs untouched). */
int get_lte_cellinfo(int *mcc, int *mnc, int *cell_id, int *lac, int *rssi);
/* MCC and MNC of the registered network: 1 on success, 0 on failure. */
int get_lte_mccmnc(int *mcc, int *mnc);
/* Prints the ICCID and hex-dumps it packed into 10 bytes (debug aid). */
void get_lte_iccid(void);
/* The byte spelled by two hexadecimal characters (anything else counts as 0). */
uint8_t char2hex(char hi, char lo);
/* Copies the serial number text (without terminator) and the three status bytes of the
 * modem record into out (MODEM_INFO_LEN bytes). Returns 0. */
int get_modem_info(uint8_t *out);
/* Writes "ICCID;SN;IMEI;BLE-MAC;" to /iot/conf/sn_list.txt (missing items left empty). */
void load_sn_info(void);
/* Returns 1. */
int post_lte_version_info(void);

/* ---- Data call status (cellular/lte.h has the controls) ---- */
/* 1 while the LTE data call is connected, else 0. */
int get_lte_data_status(void);

#ifdef __cplusplus
}
#endif
