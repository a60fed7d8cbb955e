/*
 * The factory dispatcher: the thread that takes the dealer link's received frames from its
 * pool and runs them through the factory message table, whether or not the factory mode is on
 * (only 0xf41f checks the app-ready flag). Queries it passes to the GD32 and the BLE chip are
 * plain sends; their answers come back to the dealer link through the relays of those links.
 */
#include "core/log.h"
#include "links/dealer_link.h"
#include "links/factory_rows.h"
#include "links/gd32_handlers.h"
#include "links/link_api.h"
#include "links/worker.h"

namespace links {
namespace {

#define ROW(id, fn) MsgItem{id, fn, #fn}

/* In the order the factory tester's frames have always been searched. */
constexpr MsgItem handle_factory_item[] = {
    ROW(0xf41f, start_factory_mode),
    ROW(0xf418, opencpu_app_version),
    ROW(0xf40d, gd_app_version),
    ROW(0x0003, gd_boot_version),
    ROW(0xf413, ble_app_version),
    ROW(0xf417, sn_msg),
    ROW(0xf400, imei_msg),
    ROW(0xf421, lte_calibration),
    ROW(0xf422, PCBA_test1),
    ROW(0xf423, PCBA_test2),
    ROW(0xf414, ble_mac),
    ROW(0xf416, ble_connect),
    ROW(0xf415, ble_eeprom),
    ROW(0xf403, acc_io_status),
    ROW(0xf40a, gps_longitude_latitude),
    ROW(0xf420, satellites_count),
    ROW(0xf409, gps_signal),
    ROW(0xf408, iccid_msg),
    ROW(0xf40b, get_4g_signal),
    ROW(0xf419, lte_network),
    ROW(0xf40c, get_gyroscope),
    ROW(0xf424, get_gsensor),
    ROW(0xf41a, battery_charging),
    ROW(0xf402, backup_battery_voltage),
    ROW(0xf425, pcba_can_test),
    ROW(0xf426, net_led_test),
    ROW(0xf427, gps_led_test),
    ROW(0xf41b, model_msg),
    ROW(0x0007, handle_boot_message),
};
static_assert(sizeof handle_factory_item / sizeof handle_factory_item[0] == 29, "the factory table has 29 rows");

#undef ROW

constexpr int kDumpLimit = 254; /* longer frames are dispatched without the dump */

} // namespace

std::span<const MsgItem> factory_message_table() { return handle_factory_item; }

const MsgItem *factory_find(uint16_t id) {
    for (const MsgItem &it : handle_factory_item)
        if (it.id == id) return &it;
    return nullptr;
}

void factory_dispatch(const uint8_t *frame, int len) {
    if (!frame || len < int(FRAME_OVERHEAD)) return;
    const uint16_t id = frame_id(frame);
    const int total = uint16_t(frame_len_field(frame) + FRAME_OVERHEAD);
    if (total <= kDumpLimit) {
        dhex("--->>> factory_mode_recv <<<---", frame, total < len ? total : len);
        dmsg("[factory_mode] ## msg_id =%x \r\n", id);
    }
    if (const MsgItem *it = factory_find(id)) it->handler(frame, len);
}

} // namespace links

extern "C" {

/* Dealer frames go to the dispatcher; the registered callback is never called. */
void dev_ECU_recv_handler(const uint8_t *, int) {}

void *factory_uart_handle_loop(void *arg) {
    links::EcuPool &pool = links::ecu_pool();
    while (links::keep_running(arg)) {
        uint32_t len = 0;
        int idx;
        while ((idx = pool.take_ready(2000, &len)) >= 0) {
            links::factory_dispatch(pool.buffer(idx), int(len));
            pool.free_buf(idx);
        }
    }
    return nullptr;
}

} // extern "C"
