/*
 * The BLE polling thread: asks the chip for its pack voltage (0xf402) and main-battery status
 * (0xf404), one query every 5 s, so both are fresh every 10 s. The answers, addressed to the
 * box, are stored by the local handlers. While the factory or OTA mode is on the pass naps 1 s.
 */
#include <array>

#include "cloud/cloud_commands.h"
#include "core/device_table.h"
#include "links/ble_link.h"
#include "links/dealer_link.h"
#include "links/frame.h"
#include "links/worker.h"

namespace links {
namespace {

constexpr uint32_t kBlePollGapMs = 5000;

constexpr std::array<uint8_t, FRAME_OVERHEAD> chip_query(uint16_t id) {
    return {FRAME_START, NODE_BLE, NODE_BOX, uint8_t(id), uint8_t(id >> 8), 0, 0, 0, 0, FRAME_END};
}

/* CRC bytes are filled when sent. */
constexpr std::array<uint8_t, FRAME_OVERHEAD> ble_read[2] = {chip_query(0xf402), chip_query(0xf404)};

bool send_poll(int i) {
    std::array<uint8_t, FRAME_OVERHEAD> f = ble_read[i];
    frame_seal(f.data(), 0);
    return dev_send_to_bluetooth(f.data(), int(f.size())) != 0;
}

} // namespace
} // namespace links

extern "C" {

void communication_with_ble(void *arg) {
    if (get_factory_mode() == 1 || get_ota_mode()) {
        links::worker_nap(arg, 1000);
        return;
    }
    links::send_poll(0);
    if (!links::worker_nap(arg, links::kBlePollGapMs)) return;
    links::send_poll(1);
    links::worker_nap(arg, links::kBlePollGapMs);
}

void *communication_with_ble_loop(void *arg) {
    while (links::keep_running(arg)) communication_with_ble(arg);
    return nullptr;
}

} // extern "C"
