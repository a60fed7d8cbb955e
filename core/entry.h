/*
 * What the entry shares with every floor: the start-up flags, the boot code, the test flags,
 * the command verbs and the IMEI number, and the process set-up (signals, crash log). The
 * entry itself and the start-up order are in box/entry.h.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* App-ready flag: cleared when the BLE/MCU port is opened, set by the verb
 * "app_init_success". */
void app_init_success(void);
int get_app_init_success(void);
void clear_app_init_success(void);

/* Boot code: 0 sets bit 0 (MQTT connection lost), 1 sets bit 1 (data call state change). */
void set_sysboot_code(int code);
uint8_t get_sysboot_code(void);
void report_sysboot_code_to_server(void);
/* Always 0: nothing in the system starts a production test. */
int mp_testing(void);

/* Command verbs ("execute_start", "force_disconnect_bt", "force_reboot_bt",
 * "app_init_success", "set_imei_<number>"), in links/execute_command.cpp beside the BLE chip
 * they act on. A null verb returns at once. */
void execute_command(const char *verb);
/* The 64-bit IMEI number (decimal text in, number out). */
void set_imei(const char *text);
uint64_t getimei(void);

/* Signals: crash handler, SIGTERM/SIGPIPE/SIGQUIT ignored, SIGUSR1/2 to SignalUser_Handle. */
void init_platform_sig(void);
void SignalUser_Handle(int sig);
/* Crash log: installs sigsegv_handler (at load time and again from init_platform_sig); the
 * handler appends the crash record to /iot/log/iot_seg.txt and exits with status 1. */
void setup_sigsegv(void);
/* Appends a text to the crash log (async-signal-safe). */
void mlog_seg(const char *text);

#ifdef __cplusplus
}
#endif
