/* The GD32 message handlers, one per row of the message table (gd32_table.cpp). Each takes a
 * frame and its length and returns 0, or -1 when it refuses the frame. C linkage, so the
 * definitions inside namespace links are the exported names. */
#pragma once

#include <stdint.h>

namespace links {
extern "C" {

// A new handler needs a declaration here, a definition, and a ROW entry in gd32_table.cpp, where a
// static_assert holds the row count. The dispatcher discards the return value, so -1 has no effect
// on the link.
int handle_state(const uint8_t *frame, int len);
// An answer goes either to the waiting request or into the motor record, not to both.
int handle_softWareVersion(const uint8_t *frame, int len);
// An empty frame is relayed when addressed to the box and refused otherwise. One with a payload
// goes to the waiting request for NODE_BOX or NODE_BOOT, and is resent from the box for other
// destinations.
int handle_bootVersion(const uint8_t *frame, int len);
int handle_serialnumber(const uint8_t *frame, int len);
int handle_hardwareVersion(const uint8_t *frame, int len);
int handle_configHmiUartProtocol(const uint8_t *frame, int len);
// An empty query to the box is answered with the bytes 1, 0, or with 0, 0 while the OTA mode is
// on.
int handle_bootMessage(const uint8_t *frame, int len);
int handle_bikeId(const uint8_t *frame, int len);
int handle_nextServiceTurn(const uint8_t *frame, int len);
int handle_odo(const uint8_t *frame, int len);
int handle_supportLevel(const uint8_t *frame, int len);
int handle_bikeServiceRequired(const uint8_t *frame, int len);
int handle_wokenForLoraCh(const uint8_t *frame, int len);
int handle_odoRange(const uint8_t *frame, int len);
int handle_movementDetected(const uint8_t *frame, int len);
int handle_batteryLevel(const uint8_t *frame, int len);
int handle_rotationRpm(const uint8_t *frame, int len);
int handle_error(const uint8_t *frame, int len);
// Needs two payload bytes. Example: 0x25, 0x01 keeps the low nibble 5, moves bit 5 to bit 4 (0x10)
// and adds bit 5 from the second byte (0x20), giving 0x35.
int handle_disp_ctrl(const uint8_t *frame, int len);
int handle_disp_status(const uint8_t *frame, int len);
int handle_sys_status(const uint8_t *frame, int len);
int handle_motor_pwr_out(const uint8_t *frame, int len);
int handle_human_pwr(const uint8_t *frame, int len);
int handle_cmd_motor_lock(const uint8_t *frame, int len);
int handle_cmd_motor_light(const uint8_t *frame, int len);
int handle_cmd_imei_msg(const uint8_t *frame, int len);
int handle_cmd_working_mode(const uint8_t *frame, int len);
// Works like handle_cmd_battery_charging, but without the OTA gate.
int handle_cmd_acc_io_status(const uint8_t *frame, int len);
int handle_cmd_model_msg(const uint8_t *frame, int len);
int handle_cmd_branch(const uint8_t *frame, int len);
int handle_cmd_test_mode(const uint8_t *frame, int len);
int handle_cmd_url(const uint8_t *frame, int len);
int handle_cmd_sn_msg(const uint8_t *frame, int len);
int handle_cmd_app_version(const uint8_t *frame, int len);
int handle_cmd_iccid_msg(const uint8_t *frame, int len);
int handle_cmd_lte_network(const uint8_t *frame, int len);
int handle_cmd_4g_signal(const uint8_t *frame, int len);
int handle_cmd_gps_signal(const uint8_t *frame, int len);
int handle_cmd_gps_longitude_latitude(const uint8_t *frame, int len);
int handle_cmd_gyroscope(const uint8_t *frame, int len);
int handle_cmd_gsensor(const uint8_t *frame, int len);
int handle_cmd_ble_app_version(const uint8_t *frame, int len);
int handle_cmd_ble_mac(const uint8_t *frame, int len);
int handle_cmd_ble_connect(const uint8_t *frame, int len);
int handle_cmd_ble_eeprom(const uint8_t *frame, int len);
int handle_cmd_gd_app_version(const uint8_t *frame, int len);
int handle_cmd_gd_boot_version(const uint8_t *frame, int len);
int handle_cmd_battery_voltage(const uint8_t *frame, int len);
int handle_cmd_battery_charging(const uint8_t *frame, int len);
int handle_battery_temperature(const uint8_t *frame, int len);
int handle_battery_pack_voltage(const uint8_t *frame, int len);
int handle_battery_real_current(const uint8_t *frame, int len);
int handle_battery_soc(const uint8_t *frame, int len);
int handle_left_capacity(const uint8_t *frame, int len);
int handle_main_battery_charging(const uint8_t *frame, int len);
// Expects the answer at NODE_BOOT, not at NODE_BOX; other frames are accepted without effect.
int handle_slave_master_mode(const uint8_t *frame, int len);
int handle_bms_standby_time(const uint8_t *frame, int len);
int handle_satellites_count(const uint8_t *frame, int len);
// Passes on the first two payload bytes and drops the rest, so the outgoing frame is 10 + 2 = 12
// bytes.
int handle_pcba_can_test(const uint8_t *frame, int len);

} // extern "C"
} // namespace links
