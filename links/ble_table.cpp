/*
 * The BLE/MCU link's local message table (frames the app or the chip addresses to the box),
 * and the rows that pass the app's queries on to the chip or the GD32. The chip's answers,
 * addressed to the app, return through downlink_app_frame; the GD32's through router_ble_data.
 */
#include "core/log.h"
#include "links/ble_link.h"
#include "links/ble_rows.h"
#include "links/link_api.h"
#include "links/gd32_handlers.h"

namespace links {
namespace {

#define ROW(id, fn) MsgItem{id, fn, #fn}

/* In the order the BLE/MCU link has always searched them. */
constexpr MsgItem ble_handle_item[] = {
    ROW(0xf403, handle_acc_io_status),
    ROW(0xf401, handle_working_mode),
    ROW(0xf400, handle_imei_msg),
    ROW(0xf41b, handle_model_msg),
    ROW(0xf41d, handle_test_mode),
    ROW(0xf42e, handle_url_msg),
    ROW(0xf417, handle_sn_msg),
    ROW(0xf418, handle_app_version),
    ROW(0xf408, handle_iccid_msg),
    ROW(0xf419, handle_lte_network),
    ROW(0xf40b, handle_4g_signal),
    ROW(0xf409, handle_gps_signal),
    ROW(0xf40a, handle_gps_longitude_latitude),
    ROW(0xf40c, handle_gyroscope),
    ROW(0xf413, handle_ble_app_version),
    ROW(0xf414, handle_ble_mac),
    ROW(0xf416, handle_ble_connect),
    ROW(0xf40d, handle_gd_app_version),
    ROW(0xf402, handle_battery_voltage),
    ROW(0xf404, handle_main_battery_status),
    ROW(0xf41a, handle_battery_charging),
    ROW(0xf415, handle_ble_eeprom),
};
static_assert(sizeof ble_handle_item / sizeof ble_handle_item[0] == 22, "the BLE/MCU message table has 22 rows");

#undef ROW

/* "To the chip; N != 0 ignored". */
int chip_query_row(const uint8_t *f, int len) {
    FrameView v(f, len);
    if (!v.ok) return -1;
    if (v.n == 0) query_to_ble(v);
    return 0;
}

} // namespace

std::span<const MsgItem> ble_message_table() { return ble_handle_item; }

const MsgItem *ble_find(uint16_t id) {
    for (const MsgItem &it : ble_handle_item)
        if (it.id == id) return &it;
    return nullptr;
}

int handle_acc_io_status(const uint8_t *f, int len) {
    dmsg("## handle_acc_io_status  \r");
    return chip_query_row(f, len);
}
int handle_ble_mac(const uint8_t *f, int len) { return chip_query_row(f, len); }
int handle_ble_connect(const uint8_t *f, int len) { return chip_query_row(f, len); }
int handle_battery_charging(const uint8_t *f, int len) { return chip_query_row(f, len); }
int handle_ble_eeprom(const uint8_t *f, int len) { return chip_query_row(f, len); }

/* The chip's version: the app's query goes on to the chip; an answer is the reply to the
 * box's own version request (get_ble_software_version). */
int handle_ble_app_version(const uint8_t *f, int len) {
    FrameView v(f, len);
    if (!v.ok) return -1;
    if (v.n == 0) {
        query_to_ble(v);
    } else {
        RequestSlot &slot = mcu_slot();
        if (slot.pending()) slot.deliver(v.f, v.len);
    }
    return 0;
}

int handle_gd_app_version(const uint8_t *f, int len) {
    FrameView v(f, len);
    if (!v.ok) return -1;
    if (v.n == 0) query_to_gd32(v);
    return 0;
}

} // namespace links
