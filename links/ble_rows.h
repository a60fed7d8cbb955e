/* The BLE/MCU link's local message handlers, one per row of ble_handle_item (ble_table.cpp).
 * Each takes a frame and its length and returns 0, or -1 when it refuses the frame. C linkage,
 * so the definitions inside namespace links are the exported names. */
#pragma once

#include <stdint.h>

namespace links {
extern "C" {

int handle_acc_io_status(const uint8_t *frame, int len);
int handle_working_mode(const uint8_t *frame, int len);
int handle_imei_msg(const uint8_t *frame, int len);
int handle_model_msg(const uint8_t *frame, int len);
int handle_test_mode(const uint8_t *frame, int len);
int handle_url_msg(const uint8_t *frame, int len);
int handle_sn_msg(const uint8_t *frame, int len);
int handle_app_version(const uint8_t *frame, int len);
int handle_iccid_msg(const uint8_t *frame, int len);
int handle_lte_network(const uint8_t *frame, int len);
int handle_4g_signal(const uint8_t *frame, int len);
int handle_gps_signal(const uint8_t *frame, int len);
int handle_gps_longitude_latitude(const uint8_t *frame, int len);
int handle_gyroscope(const uint8_t *frame, int len);
int handle_ble_app_version(const uint8_t *frame, int len);
int handle_ble_mac(const uint8_t *frame, int len);
int handle_ble_connect(const uint8_t *frame, int len);
int handle_gd_app_version(const uint8_t *frame, int len);
int handle_battery_voltage(const uint8_t *frame, int len);
int handle_main_battery_status(const uint8_t *frame, int len);
int handle_battery_charging(const uint8_t *frame, int len);
int handle_ble_eeprom(const uint8_t *frame, int len);

} // extern "C"
} // namespace links

namespace links {
struct FrameView;
/* An answer to the app: addresses swapped, same id, posted in an "AT>" package. */
void answer_app(const FrameView &v, const uint8_t *payload, uint16_t n);
} // namespace links
