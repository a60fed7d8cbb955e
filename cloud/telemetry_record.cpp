#include "cloud/telemetry_record.h"

#include <cstring>

#include "cloud/wire.h"

namespace cloud {
namespace {

/* Where each pack's values lie: soc, voltage, current, temperature, charging, error. */
struct PackOffsets {
    size_t soc, voltage, current, temperature, charging, error;
};
// The packs have no common stride or order: pack 1 has temperature at 53 and charging at 76, while
// pack 2 has charging at 87 and temperature at 88. Hence a table, not a computed offset.
constexpr PackOffsets kPacks[3] = {
    {48, 49, 51, 53, 76, 100},
    {78, 79, 81, 88, 87, 102},
    {89, 90, 92, 99, 98, 104},
};
/* Fields that always hold 0xFF: offset, width. */
constexpr size_t kAllOnes[][2] = {{4, 4}, {54, 2}, {56, 2}, {83, 4}, {94, 2}, {96, 2}};

} // namespace

int32_t degrees_to_micro(double degrees) {
    /* Beyond the globe, or not a number, is no position: all ones, as without a fix. Inside
     * it the product fits 32 bits, so the conversion is always defined. */
    if (!(degrees >= -180.0 && degrees <= 180.0))
        return -1;
    return int32_t(degrees * 1000000.0);
}

void encode_telemetry(const TelemetryFields &f, uint8_t out[kTelemetryLen]) {
    memset(out, 0, kTelemetryLen);
    memcpy(out, kRecordHead, sizeof kRecordHead);
    for (const auto &a : kAllOnes)
        memset(out + a[0], 0xFF, a[1]);
    // The length leaves out the ten bytes up to and including itself: 108 - 10 = 98.
    put_le16(out, 8, kTelemetryBodyLen);
    // The cast keeps the bit pattern, so -1 is stored as four 0xFF bytes and decodes to -1 again.
    put_le32(out, 10, uint32_t(f.latitude));
    put_le32(out, 14, uint32_t(f.longitude));
    put_le16(out, 18, f.altitude);
    put_le16(out, 20, f.gps_signal);
    out[22] = f.csq;
    put_le32(out, 23, f.odo);
    put_le16(out, 27, f.odorange);
    put_le32(out, 29, f.error_status);
    put_le16(out, 33, f.motor_power);
    put_le16(out, 35, f.human_power);
    put_le16(out, 37, f.speed);
    put_le16(out, 39, f.cadence);
    out[41] = f.support_level;
    put_le16(out, 42, 1);
    put_le16(out, 44, 1);
    put_le16(out, 46, f.ble_pack_voltage);
    out[58] = f.bits_field8;
    out[59] = f.alarm;
    put_le32(out, 60, uint32_t(f.mcc));
    put_le32(out, 64, uint32_t(f.mnc));
    put_le32(out, 68, uint32_t(f.cell_id));
    put_le32(out, 72, uint32_t(f.tac));
    out[77] = f.battery_number;
    for (int i = 0; i < 3; ++i) {
        const PackOffsets &o = kPacks[i];
        out[o.soc] = f.pack[i].soc;
        put_le16(out, o.voltage, f.pack[i].voltage);
        put_le16(out, o.current, f.pack[i].current);
        out[o.temperature] = f.pack[i].temperature;
        out[o.charging] = f.pack[i].charging;
        put_le16(out, o.error, f.pack[i].error);
    }
    put_le16(out, 106, f.interval);
}

// All checks come before the first assignment, so a refused record leaves *f as it was. A longer
// buffer is accepted and the bytes after the record are ignored.
bool decode_telemetry(const uint8_t *rec, size_t len, TelemetryFields *f) {
    if (!rec || !f || len < kTelemetryLen || memcmp(rec, kRecordHead, sizeof kRecordHead) != 0 ||
        get_le16(rec, 8) != kTelemetryBodyLen)
        return false;
    f->latitude = int32_t(get_le32(rec, 10));
    f->longitude = int32_t(get_le32(rec, 14));
    f->altitude = get_le16(rec, 18);
    f->gps_signal = get_le16(rec, 20);
    f->csq = rec[22];
    f->odo = get_le32(rec, 23);
    f->odorange = get_le16(rec, 27);
    f->error_status = get_le32(rec, 29);
    f->motor_power = get_le16(rec, 33);
    f->human_power = get_le16(rec, 35);
    f->speed = get_le16(rec, 37);
    f->cadence = get_le16(rec, 39);
    f->support_level = rec[41];
    f->ble_pack_voltage = get_le16(rec, 46);
    f->bits_field8 = rec[58];
    f->alarm = rec[59];
    f->mcc = int32_t(get_le32(rec, 60));
    f->mnc = int32_t(get_le32(rec, 64));
    f->cell_id = int32_t(get_le32(rec, 68));
    f->tac = int32_t(get_le32(rec, 72));
    f->battery_number = rec[77];
    for (int i = 0; i < 3; ++i) {
        const PackOffsets &o = kPacks[i];
        f->pack[i].soc = rec[o.soc];
        f->pack[i].voltage = get_le16(rec, o.voltage);
        f->pack[i].current = get_le16(rec, o.current);
        f->pack[i].temperature = rec[o.temperature];
        f->pack[i].charging = rec[o.charging];
        f->pack[i].error = get_le16(rec, o.error);
    }
    f->interval = get_le16(rec, 106);
    return true;
}

} // namespace cloud
