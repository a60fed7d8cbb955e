/*
 * The BLE chip record (iot_battery): the pack voltage and the main-battery status the chip
 * reports. Written by the BLE handler thread, read by the telemetry report and the app's
 * answers: each field is an atomic and get_iot_battery_info copies them into a record.
 */
#include <atomic>

#include "core/log.h"
#include "links/ble_link.h"
#include "links/ble_rows.h"
#include "links/gd32_handlers.h"
#include "links/link_api.h"

static_assert(sizeof(iot_battery_t) == 15, "the BLE chip record is 15 bytes");

namespace links {
namespace {
std::atomic<uint16_t> pack_voltage{0};
std::atomic<uint8_t> main_battery_status{0};
} // namespace

void ble_record_store_voltage(uint16_t v) { pack_voltage.store(v, std::memory_order_relaxed); }
void ble_record_store_status(uint8_t s) { main_battery_status.store(s, std::memory_order_relaxed); }

/* The app asks for the voltage (on to the chip); the chip's answer to the box is stored. */
int handle_battery_voltage(const uint8_t *f, int len) {
    FrameView v(f, len);
    if (!v.ok) return -1;
    if (v.n == 0) {
        query_to_ble(v);
        return 0;
    }
    if (v.n < 2) {
        dmsg("%d/%s voltage answer with %u payload bytes: refused\n", __LINE__, __func__, v.n);
        return -1;
    }
    uint16_t volts = uint16_t((v.payload[0] << 8) | v.payload[1]);
    ble_record_store_voltage(volts);
    dmsg("## battery_pack_voltage: %d  \r\n", volts);
    return 0;
}

int handle_main_battery_status(const uint8_t *f, int len) {
    FrameView v(f, len);
    if (!v.ok) return -1;
    if (v.n < 1) {
        dmsg("%d/%s main-battery status without payload: refused\n", __LINE__, __func__);
        return -1;
    }
    ble_record_store_status(v.payload[0]);
    if (v.src == NODE_BLE) {
        RequestSlot &slot = mcu_slot();
        if (slot.pending()) slot.deliver(v.f, v.len);
    } else if (v.src == NODE_APP) {
        const uint8_t payload[2] = {v.payload[0], 0};
        answer_app(v, payload, 2);
    }
    return 0;
}

} // namespace links

extern "C" iot_battery_t get_iot_battery_info(void) {
    iot_battery_t r{};
    r.pack_voltage = links::pack_voltage.load(std::memory_order_relaxed);
    r.main_battery_status = links::main_battery_status.load(std::memory_order_relaxed);
    return r;
}
