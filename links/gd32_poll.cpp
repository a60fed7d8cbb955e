/*
 * The GD32 polling thread: asks the motor controller and the three battery packs for their
 * live values, one request frame every 500 ms (a full cycle takes 15 s). Answers are not
 * awaited; the message handlers store them as they arrive. While the factory or OTA mode is
 * on the task naps and polling starts again from entry 0 once the mode ends.
 */
#include <cstring>

#include "cloud/cloud_commands.h"
#include "core/device_table.h"
#include "core/log.h"
#include "links/frame.h"
#include "links/gd32_poll.h"
#include "links/link_api.h"
#include "links/dealer_link.h"
#include "links/worker.h"

namespace links {
namespace {

constexpr uint32_t kPollGapMs = 500;

/* A complete 10-byte frame without payload from the box; CRC bytes are filled when sent. */
constexpr std::array<uint8_t, FRAME_OVERHEAD> poll_frame(uint8_t dst, uint16_t id) {
    return {FRAME_START, dst, NODE_BOX, uint8_t(id), uint8_t(id >> 8), 0, 0, 0, 0, FRAME_END};
}

constexpr std::array<uint8_t, FRAME_OVERHEAD> ebike_read[kPollEntries] = {
    poll_frame(NODE_MOTOR, 0x010d), poll_frame(NODE_MOTOR, 0x1002), poll_frame(NODE_MOTOR, 0x0117),
    poll_frame(NODE_MOTOR, 0x0711), poll_frame(NODE_MOTOR, 0x0710), poll_frame(NODE_MOTOR, 0x0120),
    poll_frame(NODE_MOTOR, 0x011a), poll_frame(NODE_MOTOR, 0x0119), poll_frame(NODE_MOTOR, 0xf106),

    poll_frame(NODE_BMS1, 0xf504), poll_frame(NODE_BMS1, 0xf505), poll_frame(NODE_BMS1, 0xf506),
    poll_frame(NODE_BMS1, 0xf507), poll_frame(NODE_BMS1, 0xf508), poll_frame(NODE_BMS1, 0xf523),
    poll_frame(NODE_BMS1, 0x1002),

    poll_frame(NODE_BMS2, 0xf507), poll_frame(NODE_BMS2, 0xf504), poll_frame(NODE_BMS2, 0xf505),
    poll_frame(NODE_BMS2, 0xf506), poll_frame(NODE_BMS2, 0xf508), poll_frame(NODE_BMS2, 0xf523),
    poll_frame(NODE_BMS2, 0x1002),

    poll_frame(NODE_BMS3, 0xf507), poll_frame(NODE_BMS3, 0xf504), poll_frame(NODE_BMS3, 0xf505),
    poll_frame(NODE_BMS3, 0xf506), poll_frame(NODE_BMS3, 0xf508), poll_frame(NODE_BMS3, 0xf523),
    poll_frame(NODE_BMS3, 0x1002),
};

bool polling_paused() { return get_factory_mode() == 1 || get_ota_mode(); }

} // namespace

PollEntry gd32_poll_entry(int i) {
    if (i < 0 || i >= kPollEntries) return {0, 0};
    return {ebike_read[i][FRAME_OFF_DST], get_le16(ebike_read[i].data(), FRAME_OFF_ID)};
}

int gd32_poll_send(int i) {
    if (i < 0 || i >= kPollEntries) return 0;
    std::array<uint8_t, FRAME_OVERHEAD> f = ebike_read[i];
    frame_seal(f.data(), 0);
    return dev_send_to_GD32(f.data(), int(f.size()));
}

} // namespace links

extern "C" {

void ebike_read_task(void *arg) {
    for (int i = 0; i < links::kPollEntries; ++i) {
        if (links::polling_paused()) {
            links::worker_nap(arg, 1000);
            return;
        }
        links::gd32_poll_send(i);
        if (!links::worker_nap(arg, links::kPollGapMs)) return;
    }
}

void *communication_with_gd32_loop(void *arg) {
    dmsg("communication_with_gd32_loop \r");
    while (links::keep_running(arg)) ebike_read_task(arg);
    return nullptr;
}

} // extern "C"
