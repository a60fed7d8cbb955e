/*
 * The bike units' updaters that the OTA jobs call once an image is built: each flashes one
 * unit through its bootloader over the GD32 link and returns 1 on success, 0 on failure.
 * The jobs stop the bike polling around them (update/ota_targets.cpp).
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int UpdateDisplayFirmware(void);
int Update_CV_Motor_Firmware(void); /* K20 */
int Update_HX40_Firmware(void);
int UpdateGd32Firmware(void);
/* Gives the display its bus master role back after a controller update. */
int enable_display_master_mode(void);

#ifdef __cplusplus
}
#endif
