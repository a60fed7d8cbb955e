/* Shapes shared by the GD32 message handlers (see gd32_handlers.h). */
#include <cstring>

#include "cloud/cloud_commands.h"
#include "core/device_table.h"
#include "core/log.h"
#include "links/answer_values.h"
#include "links/gd32_handlers.h"
#include "links/link_api.h"
#include "links/dealer_link.h"

namespace links {

// Below 10 bytes the fields stay zero and payload stays null, so callers must test ok before using
// them.
FrameView::FrameView(const uint8_t *frame, int length) : f(frame), len(length), ok(false), dst(0), src(0), id(0), n(0), payload(nullptr) {
    if (!frame || length < int(FRAME_OVERHEAD)) return;
    dst = frame_dst(frame);
    src = frame_src(frame);
    id = frame_id(frame);
    n = frame_len_field(frame);
    payload = frame + FRAME_OFF_PAYLOAD;
    // Computed in int, so a large N cannot wrap. With 14 bytes received, N = 4 passes and N = 5 is
    // refused; surplus bytes after the frame are tolerated.
    ok = int(n) + int(FRAME_OVERHEAD) <= length;
    if (!ok) dmsg("%d/%s frame %04x declares %u payload bytes but holds %d bytes: refused\n", __LINE__, __func__, id, n, length);
}

// The caller passes its own __func__, as the one in here would name this helper in the log.
bool ota_refuses(const char *handler) {
    if (!get_ota_mode()) return false;
    dmsg("%d/%s ota mode: frame refused\n", __LINE__, handler);
    return true;
}

void deliver_if_pending(const FrameView &v) { gd32_slot().deliver(v.f, v.len); }

void answer_gd32(const FrameView &v, const uint8_t *payload, uint16_t n) { answer_with(v, payload, n, dev_send_to_GD32); }

void query_to_ble(const FrameView &v) {
    uint8_t out[FRAME_OVERHEAD];
    frame_build(out, sizeof out, NODE_BLE, v.src, v.id, nullptr, 0);
    dev_send_to_bluetooth(out, int(sizeof out));
}

/* The pair frame of 0xf403 and 0xf41a: payload[0..1] to the chip in a 12-byte frame whose
 * length field says 2. The request's own length field is not copied into it: with N other
 * than 2 that frame would declare more (or fewer) payload bytes than it carries, and the chip
 * would refuse it or read past it. */
int pair_to_ble(const FrameView &v) {
    // Payload bytes after the second are not passed on; 10 + 2 gives the 12-byte frame.
    if (v.n < 2) {
        dmsg("%d/%s %04x needs two payload bytes, has %u: refused\n", __LINE__, __func__, v.id, v.n);
        return -1;
    }
    uint8_t out[12];
    frame_build(out, sizeof out, NODE_BLE, v.src, v.id, v.payload, 2);
    dev_send_to_bluetooth(out, int(sizeof out));
    return 0;
}

size_t copy_from_box(const FrameView &v, uint8_t *out, size_t cap) {
    // The length comes from N, not from v.len, so surplus received bytes are left behind. v.ok
    // must hold, or the copy could read past the frame.
    size_t len = size_t(v.n) + FRAME_OVERHEAD;
    if (len > cap) {
        dmsg("%d/%s %04x too long to relay (%zu bytes, room for %zu)\n", __LINE__, __func__, v.id, len, cap);
        return 0;
    }
    std::memcpy(out, v.f, len);
    out[FRAME_OFF_SRC] = NODE_BOX;
    // The source byte lies within the CRC range, so changing it makes the old CRC invalid.
    frame_seal(out, v.n);
    return len;
}

void resend_from_box(const FrameView &v) {
    uint8_t out[kAnswerBufSize];
    size_t len = copy_from_box(v, out, sizeof out);
    if (len == 0) return;
    if (get_factory_mode() == 1)
        dev_send_to_ECU(out, int(len));
    else
        dev_send_to_GD32(out, int(len));
}

void query_to_gd32(const FrameView &v) {
    uint8_t out[FRAME_OVERHEAD];
    frame_build(out, sizeof out, NODE_GD32, v.src, v.id, nullptr, 0);
    dev_send_to_GD32(out, int(sizeof out));
}

// Callers check v.ok first: a view of a too short frame also has n = 0 and would go out as a
// query. The empty payload is tested before the destination, so a query addressed to the box is
// passed on too, not delivered as an answer.
int gd32_relay(const FrameView &v) {
    if (v.n == 0) {
        query_to_gd32(v);
    } else if (v.dst == NODE_BOX) {
        deliver_if_pending(v);
    } else {
        resend_from_box(v);
    }
    return 0;
}

} // namespace links
