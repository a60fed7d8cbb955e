/*
 * Bike operations and identity queries: blocking calls that send one bus frame through the
 * GD32 link's request slot (the BLE/MCU link's for the BLE chip) and wait for the answer a
 * GD32 message handler delivers. They run on the caller's thread; the link's request mutex
 * serialises callers.
 */
#pragma once

#include <stdint.h>

#include "links/bike_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Motor lock: cmd = two command bytes. Up to three attempts of 2 s; an attempt succeeds when
 * the controller answers 0x011a with payload[0] == cmd[0]. *ok = 1 on success, else 0.
 * Returns the last request result (answer length or 0). */
int get_ctrl_lock_info(const uint8_t *cmd, uint16_t *ok);
/* Light: the same shape, to the display (0x0119). */
int get_ctrl_light_info(const uint8_t *cmd, uint16_t *ok);
/* Bike power: cmd[0] != 0 switches on, 0 switches off. Waits for the display's 0xf107
 * broadcast that reports the target (2 on, 0 off); the target is 3 again afterwards and the
 * key line is released (set_key_cmd). */
int get_ctrl_ecu_info(const uint8_t *cmd, uint16_t *ok);

/* Key-line frame to the BLE chip: set_key_cmd when level != 0, else reset_key_cmd. 0. */
int set_power_key_line(int level);

/* One-shot commands to battery pack 1. */
int enable_mainpower_out(void);           /* 0xf107 payload 02 00 00 00; returns 0 */
int set_bms_standby_time(uint16_t value); /* 0xf533 payload value (LE); returns 1 */

/* Identity queries: 1 when answered (the answer's payload copied, cut to the destination's
 * size), 0 after three unanswered attempts (destination untouched). */
int get_display_software_version(uint8_t dst[4]);
int get_display_model(uint8_t dst[20]);
int get_display_branch(uint8_t dst[30]);
int get_motor_software_version(uint8_t dst[4]);
int get_motor_sn(uint8_t dst[24]);
int get_motor_boot_version(uint8_t dst[4]);
int get_motor_model(uint8_t dst[20]);
int get_motor_branch(uint8_t dst[30]);
int get_gd_software_version(uint8_t dst[4]);
int get_ble_software_version(uint8_t dst[4]); /* over the BLE/MCU link */

/* Bundles for the extra-data report. Each fills what answered and leaves the rest as it was
 * (the caller starts from blank records). Return 1 when every query answered, else 0. */
int get_extra_display_info_t(display_info *rec);
/* Serial number, software version, boot version, model and branch of rec. */
int get_extra_motor_info_t(mc_info *rec);
/* rec: the 4-byte GD32 software version. */
int get_extra_gd_info_t(uint8_t *rec);
/* rec: the 15-byte BLE chip record; the version goes into bytes 5-8. */
int get_extra_ble_info_t(uint8_t *rec);
/* Asks the BLE chip for its software version; the query result. */
int ping_ble_status(void);

#ifdef __cplusplus
}
#endif
