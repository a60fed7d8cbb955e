/*
 * Routing on the BLE/MCU link. dev_bluetooth_recv_handler (BLE handler thread) sends frames
 * addressed to the box to the local table and every other frame downlink: to the app in an
 * "AT>" package, to the dealer link in factory mode, else to the bike on the GD32 link (the
 * app's control and status frames converted for the motor controller). router_ble_data (GD32
 * handler thread) wraps the bike's frames for the app. Every re-addressed frame is built in a
 * 256-byte buffer; one that does not fit is refused with a log line.
 */
#include <cstring>

#include "core/device_table.h"
#include "core/log.h"
#include "links/ble_link.h"
#include "links/dealer_link.h"
#include "links/gd32_handlers.h"
#include "links/request_slot.h"

namespace links {
namespace {

using FrameSource = void (*)(const uint8_t *, int);

/* Indexed by "addressed to the box". */
constexpr FrameSource BleSourceFun[2] = {downlink_app_frame, local_OpenCPU_frame};

/* The app's 0xf402 answer from the chip: N = 2 with the two payload bytes swapped. */
int post_battery_voltage_to_app(const FrameView &v) {
    if (v.n < 2) {
        dmsg("%d/%s 0xf402 for the app with %u payload bytes: refused\n", __LINE__, __func__, v.n);
        return -1;
    }
    const uint8_t swapped[2] = {v.payload[1], v.payload[0]};
    uint8_t out[FRAME_OVERHEAD + 2];
    frame_build(out, sizeof out, v.dst, NODE_BOX, v.id, swapped, 2);
    out[0] = v.f[0];
    return post_BlePackageProtocol(out, int(sizeof out));
}

/* The app's control (0xf103) and status (0xf104) frames become the motor controller's 0xf105
 * and 0xf106 from the box; everything else goes to the bike unchanged. */
void send_to_bike(const FrameView &v) {
    const uint16_t converted = v.id == 0xf103 ? 0xf105 : v.id == 0xf104 ? 0xf106 : 0;
    if (converted == 0) {
        dev_send_to_GD32(v.f, int(v.n) + int(FRAME_OVERHEAD));
        return;
    }
    uint8_t out[kAnswerBufSize];
    const size_t len = size_t(v.n) + FRAME_OVERHEAD;
    if (len > sizeof out) return; /* the BLE/MCU pool holds 256 bytes: cannot happen */
    std::memcpy(out, v.f, len);
    out[FRAME_OFF_DST] = NODE_MOTOR;
    out[FRAME_OFF_SRC] = NODE_BOX;
    put_le16(out, FRAME_OFF_ID, converted);
    frame_seal(out, v.n);
    dev_send_to_GD32(out, int(len));
}

} // namespace
} // namespace links

extern "C" {

void dev_bluetooth_recv_handler(const uint8_t *frame, int len) {
    if (!frame || len < int(FRAME_OVERHEAD)) {
        dmsg("%d/%s frame of %d bytes refused\n", __LINE__, __func__, len);
        return;
    }
    dhex("--->>> ble_recv <<<---", frame, len);
    links::BleSourceFun[links::frame_dst(frame) == NODE_BOX ? 1 : 0](frame, len);
}

void local_OpenCPU_frame(const uint8_t *frame, int len) {
    if (!frame || len < int(FRAME_OVERHEAD)) return;
    uint16_t id = links::frame_id(frame);
    dmsg("## ble_msg_id =%x \r\n", id);
    if (const links::MsgItem *it = links::ble_find(id)) it->handler(frame, len);
}

void downlink_app_frame(const uint8_t *frame, int len) {
    links::FrameView v(frame, len);
    if (!v.ok) return;
    uint8_t out[links::kAnswerBufSize];
    if (v.dst == NODE_APP) {
        if (v.id == 0xf402) {
            links::post_battery_voltage_to_app(v);
            return;
        }
        size_t n = links::copy_from_box(v, out, BLE_PACKAGE_MAX_FRAME);
        if (n) post_BlePackageProtocol(out, int(n));
        return;
    }
    if (get_factory_mode() == 1) {
        size_t n = links::copy_from_box(v, out, sizeof out);
        if (n) dev_send_to_ECU(out, int(n));
        return;
    }
    dmsg("## ble_msg_id =%x \r\n", v.id);
    links::send_to_bike(v);
}

void router_ble_data(const uint8_t *frame, int len) {
    links::FrameView v(frame, len);
    if (!v.ok || v.src == NODE_BOX) return;
    if (v.id == 0xf40d) {
        uint8_t out[links::kAnswerBufSize];
        size_t n = links::copy_from_box(v, out, BLE_PACKAGE_MAX_FRAME);
        if (n) post_BlePackageProtocol(out, int(n));
        return;
    }
    post_BlePackageProtocol(frame, int(v.n) + int(FRAME_OVERHEAD));
}

} // extern "C"
