/*
 * Modem NV provisioning checks: one background pass after start-up reads a few NV items and
 * settings files over the AT channel, corrects those that differ and reboots the box when a
 * correction needs a modem restart.
 *
 * Check results: 2 the value is right (or, for check_gps_ldm, was corrected), 1 a correction
 * was written (restart needed), 0 the value could not be read.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Starts nv_check_loop on its own thread (handle kept in nv_check_thread). */
void check_default_nv(void);
/* The whole sequence; returns 1 when it asked for a reboot, else 0. */
int nv_check_loop(void);

int check_nvburs(void);
int check_cgdcont(void);
int check_gps_ldm(void);
int check_ps(void);
int check_data_qos(void);
int disable_ims(void);
/* The opposite settings (NV 850 = 0002, data-centric off, IMS on). */
int enable_ps(void);
int enable_data_qos(void);
int enable_ims(void);
/* Generic forms: NV item (value as the four-digit text) and settings file (two-digit text). */
int check_nv_common(int item, const char *value);
int check_efs_common(const char *path, const char *value);
/* NV 50003 / 50004 / 50005: the digit at the 27th character of the answer (0 when unreadable). */
int check_lte_calibration(void);
int check_PCBA_test1(void);
int check_PCBA_test2(void);

#ifdef __cplusplus
}
#endif
