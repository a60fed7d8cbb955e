/*
 * Position model and the GGA, RMC and VTG parsers. The model is one record under one mutex:
 * the parsers (supervision thread) write a whole sentence's values under it, readers on other
 * threads copy the record, so a reader never sees a latitude of one fix with the longitude of
 * another.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gnss/gnss_internal.h"

namespace gnss {
namespace {

// Each sentence parser checks the checksum and cuts out its fields before taking the lock, then
// writes through a ModelWriter, whose lifetime is the time the lock is held. The satellite count
// stored by the GGA parser doubles as the fix flag: while it is zero, the RMC and VTG parsers
// leave course and speed unchanged. check_gps_nmea_data therefore runs GGA first, so that a new
// count is in place before they look at it.
std::mutex g_model_mu;
PositionModel g_model;

/* Integer part of a decimal text ("268.8" -> 268, "-4" -> -4). */
int32_t integer_part(const char *text) { return int32_t(strtol(text, nullptr, 10)); }

} // namespace

PositionModel model_snapshot() {
    std::lock_guard<std::mutex> lk(g_model_mu);
    return g_model;
}

// Binding the reference reads nothing, so it may precede the lock. The mutex is not recursive: a
// thread holding a writer must not create another or call model_snapshot.
ModelWriter::ModelWriter() : m(g_model) { g_model_mu.lock(); }
ModelWriter::~ModelWriter() { g_model_mu.unlock(); }

void model_reset() {
    ModelWriter w;
    w.m = PositionModel();
}

} // namespace gnss

extern "C" {

void check_gps_gga(const char *s) {
    using namespace gnss;
    if (!check_data_invalid(s))
        return;
    char quality[GPS_FIELD_LEN], sats[GPS_FIELD_LEN], alt[GPS_FIELD_LEN];
    if (!get_offset_value_list(s, 6, quality, sats, nullptr, alt))
        return;
    char lat[GPS_FIELD_LEN], ns[GPS_FIELD_LEN], lon[GPS_FIELD_LEN], ew[GPS_FIELD_LEN];
    bool have_position = strcmp(quality, "0") != 0 && get_offset_value_list(s, 2, lat, ns, lon, ew);
    /* A position off the globe (latitude above 90, longitude above 180, minutes of 60 or
     * more) is a damaged sentence: refused whole, the model keeps its last fix. */
    uint32_t lat_micro = 0, lon_micro = 0;
    if (have_position &&
        (!coordinate_in_range(lat, 2, 90, &lat_micro) || !coordinate_in_range(lon, 3, 180, &lon_micro))) {
        printf("%s: position %s,%s out of range, sentence refused\n", __func__, lat, lon);
        return;
    }
    ModelWriter w;
    PositionModel &m = w.m;
    if (strcmp(quality, "0") == 0) {
        m.satellites_countV = 0;
        return;
    }
    unsigned long in_use = strtoul(sats, nullptr, 10);
    m.satellites_countV = uint8_t(in_use > 255 ? 255 : in_use);
    m.altitudeV = integer_part(alt);
    if (!have_position)
        return;
    m.latitudeV = lat_micro;
    m.lat_pV = ns[0];
    m.longitudeV = lon_micro;
    m.longi_pV = ew[0];
    if (m.latitudeV == m.latitudeVB && m.longitudeV == m.longitudeVB) {
        m.gps_update_count++;
        return;
    }
    m.latitudeVB = m.latitudeV;
    m.longitudeVB = m.longitudeV;
    m.gps_update_count = 0;
    printf("%s:lat_pV:%c/latitudeV:%u/longi_pV:%c/longitudeV:%u/satellites_countV:%u/altitudeV:%d\n", __func__,
           m.lat_pV ? m.lat_pV : ' ', m.latitudeV, m.longi_pV ? m.longi_pV : ' ', m.longitudeV,
           unsigned(m.satellites_countV), m.altitudeV);
}

void check_gps_rmc(const char *s) {
    using namespace gnss;
    char course[GPS_FIELD_LEN];
    if (!check_data_invalid(s) || !get_offset_value_list(s, 8, course, nullptr, nullptr, nullptr))
        return;
    ModelWriter w;
    if (w.m.satellites_countV != 0)
        w.m.azimuthV = int32_t(strtol(course, nullptr, 10));
}

void check_gps_vtg(const char *s) {
    using namespace gnss;
    char speed[GPS_FIELD_LEN];
    if (!check_data_invalid(s) || !get_offset_value_list(s, 7, speed, nullptr, nullptr, nullptr))
        return;
    long kmh = strtol(speed, nullptr, 10);
    ModelWriter w;
    if (w.m.satellites_countV != 0)
        w.m.gps_rateV = uint8_t(kmh < 0 ? 0 : kmh > 255 ? 255 : kmh);
}

int check_gps_nmea_data(const char *slots) {
    if (!slots)
        return 0;
    char copy[GPS_NMEA_SLOTS][GPS_NMEA_SLOT_LEN];
    // The whole block is read, so slots must span GPS_NMEA_SLOTS * GPS_NMEA_SLOT_LEN bytes.
    memcpy(copy, slots, sizeof copy);
    for (auto &slot : copy)
        slot[GPS_NMEA_SLOT_LEN - 1] = '\0';
    check_gps_gga(copy[GPS_SLOT_GGA]);
    check_gps_rmc(copy[GPS_SLOT_RMC]);
    check_gps_vtg(copy[GPS_SLOT_VTG]);
    check_gps_gsv();
    return 0;
}

} // extern "C"
