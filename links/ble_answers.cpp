/*
 * The BLE/MCU link's answers to the phone app: identities, version, network and signal,
 * position and accelerometer, and the working-mode and test-mode commands. Answers go up to
 * the app in an "AT>" package. Unlike the GD32 link, a missing IMEI or ICCID gets no answer,
 * the LTE status answer has one byte, the position is signed, and 0xf40c answers with the
 * accelerometer.
 */
#include <cstring>

#include "cellular/identity.h"
#include "cloud/cloud_commands.h"
#include "core/companion.h"
#include "core/config.h"
#include "core/log.h"
#include "links/answer_values.h"
#include "links/ble_link.h"
#include "links/ble_rows.h"
#include "links/gd32_handlers.h"

namespace links {
namespace {

int post_answer_frame(const uint8_t *frame, int len) { return post_BlePackageProtocol(frame, len); }

int answer_bytes(const uint8_t *f, int len, const void *payload, size_t n) {
    FrameView v(f, len);
    if (!v.ok) return -1;
    answer_app(v, static_cast<const uint8_t *>(payload), uint16_t(n));
    return 0;
}

int answer_pair(const uint8_t *f, int len, uint8_t value) {
    const uint8_t payload[2] = {value, 0};
    return answer_bytes(f, len, payload, 2);
}

} // namespace

void answer_app(const FrameView &v, const uint8_t *payload, uint16_t n) {
    if (n + FRAME_OVERHEAD > BLE_PACKAGE_MAX_FRAME) {
        dmsg("%d/%s answer %04x of %u bytes does not fit an AT> package: not sent\n", __LINE__, __func__, v.id, n);
        return;
    }
    answer_with(v, payload, n, post_answer_frame);
}

int handle_imei_msg(const uint8_t *f, int len) {
    char imei[32] = {};
    get_imei(imei);
    size_t n = strnlen(imei, sizeof imei - 1);
    if (n < 10) {
        dmsg("IMEI get failed \r");
        return -1;
    }
    return answer_bytes(f, len, imei, n);
}

int handle_model_msg(const uint8_t *f, int len) {
    static const char kModel[] = {'N', 'B', 'o', 'x', '2', '0'};
    return answer_bytes(f, len, kModel, sizeof kModel);
}

int handle_sn_msg(const uint8_t *f, int len) {
    char sn[40] = {};
    get_sn(sn);
    size_t n = strnlen(sn, 32);
    dmsg("SN_buf %.32s\r\n", sn);
    return answer_bytes(f, len, sn, n);
}

int handle_app_version(const uint8_t *f, int len) {
    static const uint8_t kVersion[4] = {1, 2, 3, 6};
    return answer_bytes(f, len, kVersion, sizeof kVersion);
}

int handle_iccid_msg(const uint8_t *f, int len) {
    char iccid[40] = {};
    get_iccid(iccid);
    size_t n = strnlen(iccid, sizeof iccid - 1);
    if (n < 5) {
        dmsg("%d/%s no ICCID: no answer\n", __LINE__, __func__);
        return -1;
    }
    return answer_bytes(f, len, iccid, n);
}

int handle_lte_network(const uint8_t *f, int len) {
    const uint8_t status = uint8_t(get_lte_data_status());
    return answer_bytes(f, len, &status, 1);
}

int handle_4g_signal(const uint8_t *f, int len) {
    uint8_t csq = 0;
    get_lte_csq(&csq);
    dmsg("4g_signal   --  %d   --- \r\n", csq);
    return answer_bytes(f, len, &csq, 1);
}

int handle_gps_signal(const uint8_t *f, int len) {
    GpsView g;
    uint8_t payload[2];
    put_le16(payload, 0, uint16_t(g.signal()));
    dmsg("gps_signal   --  %d   --- \r\n", int(uint16_t(g.signal())));
    return answer_bytes(f, len, payload, 2);
}

int handle_gps_longitude_latitude(const uint8_t *f, int len) {
    GpsView g;
    uint8_t payload[8];
    put_le32(payload, 0, uint32_t(coord_i32(g.longitude())));
    put_le32(payload, 4, uint32_t(coord_i32(g.latitude())));
    return answer_bytes(f, len, payload, 8);
}

/* 0xf40c on this link answers with the accelerometer. */
int handle_gyroscope(const uint8_t *f, int len) {
    gsensor_info g{};
    int r = iot_get_gsensor_info(&g);
    dmsg("%d.g_sensor:%d:%.5f/%.5f/%.5f-%.5f\n", __LINE__, r, double(g.x), double(g.y), double(g.z), double(g.w));
    uint8_t payload[12];
    axes_payload(payload, g.x, g.y, g.z);
    return answer_bytes(f, len, payload, 12);
}

/* Working mode from the app: stored as 0 or 1, answered with the byte as received; no reboot. */
int handle_working_mode(const uint8_t *f, int len) {
    FrameView v(f, len);
    if (!v.ok) return -1;
    if (v.n == 0) return answer_pair(f, len, uint8_t(get_workingMode()));
    set_workingMode(v.payload[0] != 0 ? 1 : 0);
    return answer_pair(f, len, v.payload[0]);
}

/* Test mode from the app: only while the box is not in working mode 1 (then answered 0). */
int handle_test_mode(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    FrameView v(f, len);
    if (!v.ok) return -1;
    dmsg("## handle_test_mode  \r");
    if (v.n == 0) return answer_pair(f, len, uint8_t(get_TestMode()));
    if (get_workingMode() == 1) return answer_pair(f, len, 0);
    set_TestMode(v.payload[0] != 0);
    return answer_pair(f, len, v.payload[0]);
}

} // namespace links
