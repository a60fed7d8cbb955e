/*
 * The GD32 link's message table and its dispatcher, dev_GD32_recv_handler, which runs on the
 * GD32 handler thread with each valid frame. Frames for the phone app (0x04) go to the BLE
 * router and never reach the table; other ids are looked up in table order (first match) and
 * ids not in the table are dropped.
 */
#include <span>

#include "core/log.h"
#include "links/frame.h"
#include "links/gd32_handlers.h"
#include "links/gd32_rows.h"
#include "links/gd32_table.h"
#include "links/ble_link.h"

namespace links {

// Builds a row from one function name, so the handler pointer and its text name cannot drift
// apart.
#define ROW(id, fn) {id, fn, #fn}

/* In the order the GD32 link has always searched them. */
static const MsgItem handle_item[] = {
    ROW(0x0001, handle_state),
    ROW(0x0002, handle_softWareVersion),
    ROW(0x0003, handle_bootVersion),
    ROW(0x0004, handle_serialnumber),
    ROW(0x0005, handle_hardwareVersion),
    ROW(0x0006, handle_configHmiUartProtocol),
    ROW(0x0007, handle_bootMessage),
    ROW(0x0008, handle_bikeId),
    ROW(0x0101, handle_nextServiceTurn),
    ROW(0x010d, handle_odo),
    ROW(0x0117, handle_supportLevel),
    ROW(0x011b, handle_bikeServiceRequired),
    ROW(0x011c, handle_wokenForLoraCh),
    ROW(0x0120, handle_odoRange),
    ROW(0x0121, handle_movementDetected),
    ROW(0x070a, handle_batteryLevel),
    ROW(0x090b, handle_rotationRpm),
    ROW(0x1002, handle_error),
    ROW(0xf105, handle_disp_ctrl),
    ROW(0xf106, handle_disp_status),
    ROW(0xf107, handle_sys_status),
    ROW(0x0711, handle_motor_pwr_out),
    ROW(0x0710, handle_human_pwr),
    ROW(0x011a, handle_cmd_motor_lock),
    ROW(0x0119, handle_cmd_motor_light),
    ROW(0xf400, handle_cmd_imei_msg),
    ROW(0xf401, handle_cmd_working_mode),
    ROW(0xf403, handle_cmd_acc_io_status),
    ROW(0xf41b, handle_cmd_model_msg),
    ROW(0xf41c, handle_cmd_branch),
    ROW(0xf41d, handle_cmd_test_mode),
    ROW(0xf41e, handle_cmd_url),
    ROW(0xf417, handle_cmd_sn_msg),
    ROW(0xf418, handle_cmd_app_version),
    ROW(0xf408, handle_cmd_iccid_msg),
    ROW(0xf419, handle_cmd_lte_network),
    ROW(0xf40b, handle_cmd_4g_signal),
    ROW(0xf409, handle_cmd_gps_signal),
    ROW(0xf40a, handle_cmd_gps_longitude_latitude),
    ROW(0xf40c, handle_cmd_gyroscope),
    ROW(0xf424, handle_cmd_gsensor),
    ROW(0xf413, handle_cmd_ble_app_version),
    ROW(0xf414, handle_cmd_ble_mac),
    ROW(0xf416, handle_cmd_ble_connect),
    ROW(0xf415, handle_cmd_ble_eeprom),
    ROW(0xf40d, handle_cmd_gd_app_version),
    ROW(0xf40e, handle_cmd_gd_boot_version),
    ROW(0xf402, handle_cmd_battery_voltage),
    ROW(0xf41a, handle_cmd_battery_charging),
    ROW(0xf504, handle_battery_temperature),
    ROW(0xf505, handle_battery_pack_voltage),
    ROW(0xf506, handle_battery_real_current),
    ROW(0xf507, handle_battery_soc),
    ROW(0xf508, handle_left_capacity),
    ROW(0xf523, handle_main_battery_charging),
    ROW(0xff12, handle_slave_master_mode),
    ROW(0xf420, handle_satellites_count),
    ROW(0xf425, handle_pcba_can_test),
    ROW(0xf533, handle_bms_standby_time),
};
// Adding or removing a row stops the build until this number is changed too, which catches a row
// lost by accident.
static_assert(sizeof handle_item / sizeof handle_item[0] == 59, "the GD32 message table has 59 rows");

#undef ROW

// The span views the static array without copying it, so it stays valid for the whole run of the
// program.
std::span<const MsgItem> gd32_message_table() { return handle_item; }

// A linear search, because the rows are not sorted by id. If two rows shared an id, the lower one
// would not be reached.
const MsgItem *gd32_find(uint16_t id) {
    for (const MsgItem &it : handle_item)
        if (it.id == id) return &it;
    // An unknown id is an ordinary case; callers must test for null before using the row.
    return nullptr;
}

} // namespace links

extern "C" void dev_GD32_recv_handler(const uint8_t *frame, int len) {
    // This check has to come before the header is read: frame_id and frame_dst get just the
    // pointer and cannot check the length themselves.
    if (!frame || len < int(FRAME_OVERHEAD)) {
        dmsg("%d/%s frame of %d bytes refused\n", __LINE__, __func__, len);
        return;
    }
    dhex("--->>> GD32_recv <<<---", frame, len);
    uint16_t id = links::frame_id(frame);
    dmsg("## msg_id =%x \r\n", id);
    // The destination is tested before the id. A frame for the app is therefore not stored in the
    // bike state, even when its id, such as 0x010d, has a row in the table.
    if (links::frame_dst(frame) == NODE_APP) {
        router_ble_data(frame, len);
        return;
    }
    // The handler runs inside this callback and its result is dropped. Example: pack 1's answer to
    // poll entry 9 has id 0xf504, so handle_battery_temperature gets it, maps the source NODE_BMS1
    // to pack 1 and stores the value.
    if (const links::MsgItem *it = links::gd32_find(id)) it->handler(frame, len);
}
