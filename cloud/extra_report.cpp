/*
 * Gathers the identity and version data of the bike's nodes into one fixed-length record and posts
 * it as the answer to a cloud request. post_iot_extra_message fetches and packs the ICCID, then
 * hands it with the request to build_extra_response, which queries the nodes, copies their answers
 * into cloud::ExtraFields and has them encoded. Nothing is kept here between calls: the buffers
 * live on the caller's stack.
 */
#include "cloud/extra_report.h"

#include <cstdio>
#include <cstring>

#include "cellular/identity.h"
#include "cloud/cloud_response.h"
#include "cloud/extra_record.h"
#include "cloud/wire.h"
#include "core/log.h"
#include "links/bike_ops.h"
#include "links/bike_state.h"

namespace {
constexpr int kBleRecordSize = 15;
constexpr int kBleVersionOffset = 5;
} // namespace

extern "C" {

void build_extra_response(const uint8_t *request, const uint8_t iccid[10], int iccid_len, uint8_t *out,
                          uint16_t *out_len) {
    cloud::ExtraFields f;
    // The message number sits in bytes 4 to 7, so a non-null request must hold at least 8 bytes.
    f.message_no = request ? cloud::get_le32(request, 4) : 0;
    if (iccid && iccid_len > 0)
        memcpy(f.iccid, iccid, size_t(iccid_len < 10 ? iccid_len : 10));

    mc_info motor;
    display_info display;
    uint8_t ble[kBleRecordSize];
    // The 0xFF fill comes before the queries, so while the bike is off the motor and display
    // fields carry 0xFF instead of leftover stack bytes.
    memset(&motor, 0xFF, sizeof motor);
    memset(&display, 0xFF, sizeof display);
    memset(ble, 0xFF, sizeof ble);
    if (get_BikeOnStatus()) {
        get_extra_motor_info_t(&motor);
        get_extra_display_info_t(&display);
    } else {
        printf(" BikeOnStatus = POWER_OFF \r\n");
    }
    get_extra_ble_info_t(ble);
    get_extra_gd_info_t(f.gd_sw);

    memcpy(f.motor_sw, motor.MotorSoftwareVersion, sizeof f.motor_sw);
    memcpy(f.motor_boot, motor.MotorBootVersion, sizeof f.motor_boot);
    memcpy(f.motor_sn, motor.MotorSerialNumber, sizeof f.motor_sn);
    memcpy(f.motor_model, motor.MotorModel, sizeof f.motor_model);
    memcpy(f.motor_branch, motor.MotorBranch, sizeof f.motor_branch);
    memcpy(f.display_sw, display.SoftwareVersion, sizeof f.display_sw);
    memcpy(f.display_model, display.Model, sizeof f.display_model);
    memcpy(f.display_branch, display.Branch, sizeof f.display_branch);
    memcpy(f.ble_sw, ble + kBleVersionOffset, sizeof f.ble_sw);

    cloud::encode_extra(f, out);
    if (out_len)
        *out_len = uint16_t(cloud::kExtraRecordLen);
}

void post_iot_extra_message(const char *id, const uint8_t *request, int length) {
    char iccid[32] = {0};
    int n = get_iccid(iccid);
    if (n <= 4)
        return;
    printf("## iccid %s \r\n## iccid_len %d \r\n", iccid, n);
    uint8_t ccid_buf[10];
    cloud::pack_iccid(iccid, ccid_buf);
    dhex("--->>> ccid_buf <<<---", ccid_buf, sizeof ccid_buf);
    uint8_t rec[cloud::kExtraRecordLen];
    uint16_t rec_len = 0;
    // A request of, say, 6 bytes is passed on as null: the answer still goes out, with message
    // number 0.
    build_extra_response(length >= 8 ? request : nullptr, ccid_buf, sizeof ccid_buf, rec, &rec_len);
    cloud::post_answer("extra_data", id, rec, rec_len);
}

} // extern "C"
