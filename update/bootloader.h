/*
 * Flashing the bike's units through their bootloaders over the GD32 link: the display (node
 * 0x03), the motor controllers K20 and HX40 (node 0x01, reached from node 0xAA) and the GD32
 * MCU itself (node 0x08, reached from the box's node 0x06).
 *
 * Every unit speaks the same message set (0x0003 version query, 0x0007 state query and
 * commands: enter, erase sector, write block, check CRC, start application); the units differ
 * only in parameters, which boot_units.cpp lays out as one table per unit for the one stepper
 * of boot_stepper.cpp. The updaters run on the OTA job's thread; their callers stop the bike
 * polling for the duration. All functions return 1 on success and 0 on failure.
 */
#pragma once

#include <stdint.h>

/* The image buffers the HEX builder fills, and the four updaters (UpdateDisplayFirmware,
 * Update_CV_Motor_Firmware for K20, Update_HX40_Firmware, UpdateGd32Firmware). */
#include "update/firmware_images.h"
#include "update/updaters.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- display steps ---- */
int check_display_boot_version(void);
int check_display_bootloader_state(void);
int switch_display_to_bootloader(void); /* 1 */
int erase_display_sectors(void);
int send_display_firmware(void);
int check_display_crc_cmd(void);
int switch_display_to_app(void); /* 1: not awaited */

/* ---- K20 steps ---- */
int check_motor_boot_version(void);
int check_motor_bootloader_state(void);
int switch_motor_to_bootloader(void); /* 1 */
int erase_controller_sectors(void);
int send_controller_firmware(void);
int check_motor_crc_cmd(void);
int switch_motor_to_app(void);

/* ---- HX40 steps ---- */
int check_HX40_boot_version(void);
int check_HX40_bootloader_state(void);
int switch_HX40_to_bootloader(void); /* 1 */
int erase_HX40_sectors(void);
int send_HX40_firmware(void);
int check_HX40_crc_cmd(void);
int switch_HX40_to_app(void);

/* ---- GD32 steps ---- */
int check_gd_boot_version(void);
int check_bootloader_state(void);
int erase_gd32_sectors(void);
int send_gd32_firmware(void);
int check_gd32_firmware_crc_cmd(void);

/* ---- around a controller update ---- */
int enable_display_slave_mode(void); /* its twin enable_display_master_mode: updaters.h */
int set_main_BMS_out(void); /* main battery output kept on, standby time 600 */

#ifdef __cplusplus
}
#endif
