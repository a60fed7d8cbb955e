/* The factory test's handlers, one per row of handle_factory_item (factory_table.cpp). Each
 * takes a frame and its length and returns 0, or -1 when it refuses the frame or has nothing
 * to answer. C linkage, so the definitions inside namespace links are the exported names. */
#pragma once

#include <stdint.h>

namespace links {
extern "C" {

int start_factory_mode(const uint8_t *frame, int len);
int opencpu_app_version(const uint8_t *frame, int len);
int gd_app_version(const uint8_t *frame, int len);
int gd_boot_version(const uint8_t *frame, int len);
int ble_app_version(const uint8_t *frame, int len);
int sn_msg(const uint8_t *frame, int len);
int imei_msg(const uint8_t *frame, int len);
int lte_calibration(const uint8_t *frame, int len);
int PCBA_test1(const uint8_t *frame, int len);
int PCBA_test2(const uint8_t *frame, int len);
int ble_mac(const uint8_t *frame, int len);
int ble_connect(const uint8_t *frame, int len);
int ble_eeprom(const uint8_t *frame, int len);
int acc_io_status(const uint8_t *frame, int len);
int gps_longitude_latitude(const uint8_t *frame, int len);
int satellites_count(const uint8_t *frame, int len);
int gps_signal(const uint8_t *frame, int len);
int iccid_msg(const uint8_t *frame, int len);
int get_4g_signal(const uint8_t *frame, int len);
int lte_network(const uint8_t *frame, int len);
int get_gyroscope(const uint8_t *frame, int len);
int get_gsensor(const uint8_t *frame, int len);
int battery_charging(const uint8_t *frame, int len);
int backup_battery_voltage(const uint8_t *frame, int len);
int pcba_can_test(const uint8_t *frame, int len);
int net_led_test(const uint8_t *frame, int len);
int gps_led_test(const uint8_t *frame, int len);
int model_msg(const uint8_t *frame, int len);
int handle_boot_message(const uint8_t *frame, int len);

} // extern "C"
} // namespace links
