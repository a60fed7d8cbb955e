/*
 * Typed settings of section IotCfg of "iot/conf/iot.ini", the MQTT settings readers, the
 * start-up load, the test mode and the small one-value files beside the INI file.
 *
 * Getters return their default when the key is absent, empty, or nothing is loaded; numbers
 * are decimal; setters format "%d" and return 1 when the file was rewritten. A missing INI
 * file is never created by a setter. The MQTT password is a secret: its value is never
 * printed or logged.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* MQTT connection settings (get_mqttinfo); the test and official readers fill hostip and
 * port only. */
typedef struct mqtt_conf {
    char hostip[64];
    uint16_t port;
    int32_t keepalive;
    char user_name[32];
    char user_pass[32];
} mqtt_conf;

/* Section of every typed setting. */
#define IOT_CFG_SECTION "IotCfg"
/* The INI file, relative to the launcher's working directory (the root). */
#define IOT_INI_PATH "iot/conf/iot.ini"

/* Start-up: loads IOT_INI_PATH; 1 on success (and the factory-boot flag is taken from
 * checknv), 0 with " iniFileLoad failed." printed and logged at level 0. */
int init_iotconfig(void);
/* 1 when checknv was 1 at the load. */
int check_factory_booting(void);
/* In-memory test mode (0 after start, never stored). */
int get_TestMode(void);
void set_TestMode(int n);

/* MQTT settings readers: 1 when every field was read; 0 for a null pointer or after printing
 * "read_<Key>_failed  " for the first missing or empty key (fields read before keep their
 * values). */
int get_mqttinfo(mqtt_conf *conf);
int get_test_mqttinfo(mqtt_conf *conf);
int get_official_mqttinfo(mqtt_conf *conf);
/* MQTT settings writers (text of at most 63 characters). 1 when stored, else 0 after
 * printing "set_<Key>_failed  \r"; set_user_name / set_user_pass return 1 in every case. */
int set_domain_name(const char *text);
int set_port_number(int n);
int set_user_name(const char *text);
int set_user_pass(const char *text);
int set_test_domain_name(const char *text);
int set_test_port_number(int n);
int set_official_domain_name(const char *text);
int set_official_port_number(int n);

/* Broker port text: text[0..len) is 1 to 5 decimal digits and nothing else, of value 1-65535.
 * Returns the port, or 0 when the text is not such a port. Every command that takes a broker
 * port from outside (cloud switch servers, the BLE server address) parses it here. */
int parse_broker_port(const char *text, int len);
/* Stores a new broker in one atomic rewrite of the INI file: MqttHost and MqttPort, and
 * MqttUserName / MqttUserPass unless null (null keeps the stored one). Everything is checked
 * before anything is written: the host, user name and password must be non-empty printable
 * ASCII that fits mqtt_conf and the INI line, the port must be 1-65535. Values holding '#', ';', quotes or
 * edge blanks are written quoted, so get_mqttinfo reads them back whole. 1 when stored; 0,
 * with nothing changed, when a value is refused or the write fails. The password is never
 * printed. With MqttSwitchTrial=1 the same write keeps the broker in use now as PrevHost,
 * PrevPort, PrevUser, PrevPass and marks the switch as on trial (BrokerTrial=1). */
int set_mqtt_broker(const char *host, int port, const char *user, const char *pass);

/* SensorLevel (1); the setter also passes levels <= 9 to the inertial sensor, so it lives with
 * the sensor forwarders (motion/companion_sensor.cpp). */
int get_sensor_level(void);
int set_sensor_level(int n);
/* GPSInterval (10), LowPowerThreshold (20), BackupBatteryInterval (200), SleepInterval (180). */
int get_gps_interval(void);
int set_gps_interval(int n);
int get_lowpower_threshold(void);
int set_lowpower_threshold(int n);
int get_backupbattery_interval(void);
int set_backupbattery_interval(int n);
int get_sleep_interval(void);
int set_sleep_interval(int n);
/* checknv: 1 only when the value is the number 1 (default 1). The setter writes "1" unless
 * it is already 1 (then 0 without writing). */
int get_enable_check_nv(void);
int set_enable_check_nv(void);
/* BleAuth as the BLE authentication switch: 0 or 1, anything else reads as 1 (1). The
 * setter stores n when n < 2, else 1. */
int get_bleauth(void);
int get_bt_auth(void);
int set_bt_auth(int n);
/* BleAuth as the pending-recovery flag: the plain number (10). */
int get_systerm_backup(void);
int set_systerm_backup(int n);
/* LteTimeout: seconds without LTE before recovery (10800); stored at least 300. */
int get_lte_reboot_timeout(void);
int set_lte_reboot_timeout(int n);
/* BTAuthTimeout (5); values below 2 or above 15 are stored as 5. */
int get_bt_auth_timeout(void);
int set_bt_auth_timeout(int n);
/* WorkingMode: 1 = in service, anything else (default 10) = shipping state. */
int get_workingMode(void);
int set_workingMode(int n);
/* ReportingInterval: seconds between telemetry reports (absent: 0). */
int get_mqtt_report_interval(void);
int set_mqtt_report_interval(int n);

/* /iot/conf/auth.bin: opaque bytes. save: 1 when written; load: bytes read (0 when missing). */
int save_auth_data(const void *data, int len);
int load_auth_data(void *buf, int len);
/* /iot/conf/libiot.ini: the library file name. get: 1 with the name in out (at least 65
 * bytes) when at least 6 bytes were read, else 0. set: 1 when written, else " fp == NULL \r"
 * and 0. */
int get_so_libiot(char *out);
int get_so_filename(char *out);
int set_so_libiot(const char *text);
/* /etc/mode.cfg: "9" (USB debugging allowed) when flag is 1, else "12". */
int set_usb_debugauth(int flag);
int get_usb_debug(void);
/* /media/ram/iotdebug.ini: 1 = radio calibration mode (0 when missing or empty). */
int get_lte_ftm_mode(void);
int get_modem_ftm_mode(void);
/* /iot/conf/foc.tag, led.tag, btnled.tag: "1" for a non-zero argument, else "0". */
int set_foc_status(int on);
int set_led_status(int on);
int set_bottom_led_status(int on);
int get_foc_status(void);
int get_led_status(void);
int get_bottom_led_status(void);

#ifdef __cplusplus
}
#endif
