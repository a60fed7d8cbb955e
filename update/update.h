/*
 * Firmware update entry points used by the start-up and the launcher. Until the update
 * subsystem lands these do nothing (see update/update_empty.cpp).
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Clears the controller-update record. */
int init_corvan_ecu(void);
/* Thread body of the post-update recovery check. */
void *rp200_recovery_handle_loop(void *arg);
/* Post-update system backup: 2 on success, 0 on failure. */
int ota_opencpu_recovery_handle(void);
/* BLE chip update from a DFU package: 0 on success, else an error code. */
int uart_mcu_update(const char *port, const char *package);

#ifdef __cplusplus
}
#endif
