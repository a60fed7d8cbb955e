/*
 * Firmware update entry points used by the start-up, the cloud handler and the launcher.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Start-up of the controller updates: 1 (nothing outlives an update to clear). */
int init_corvan_ecu(void);
/* Thread body of the post-update recovery check. */
void *rp200_recovery_handle_loop(void *arg);
/* Post-update system backup: 2 on success, 0 on failure. */
int ota_opencpu_recovery_handle(void);
/* Cloud update job from the "ota" request topic (id: the request id of the topic), run on the
 * caller's thread to its end. */
void iot_ota_task_handle(const char *id, const uint8_t *request, int length);
/* The cloud handler's entry: hands the request to the update job thread and returns at once
 * (a request while a job runs is answered 0 at once). */
void iot_ota_task_queue(const char *id, const uint8_t *request, int length);
/* One bootloader command addressed to the box (serial self-update); link 0 dealer, 1 GD32,
 * 2 BLE/MCU. Returns 0. */
int handle_opencpu_upgrade_task(int link, const uint8_t *frame, int frame_length);
/* BLE chip update from a DFU package: 0 on success, else an error code. */
int uart_mcu_update(const char *port, const char *package);

#ifdef __cplusplus
}
#endif
