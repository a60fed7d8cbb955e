/*
 * The GPS record and the model readers: every reader takes one consistent copy of the model.
 */
#include <cstring>

#include <atomic>
#include "gnss/gnss_internal.h"
#include "platform/host/os/iot_os.h"

namespace {

// Same limit as the supervision loop's "more than 2 satellites", so both have to change together.
constexpr int kUsableFix = 3;
constexpr int64_t kInvalidPeriod = 600;
constexpr int32_t kForcedStandStill = 306; /* past the loop's 300: the next pass stops */

std::atomic<int64_t> m_gps_invalid_timer{0};

/* The record is in the processor's byte order. */
template <typename T>
void put_host(uint8_t *rec, size_t off, T v) {
    // Copied bytewise because the record's doubles sit at offsets 20 and 28, which are not
    // multiples of 8.
    memcpy(rec + off, &v, sizeof v);
}

} // namespace

extern "C" {

int get_gps_list(uint8_t *satellites, uint32_t *latitude, uint32_t *longitude, char *lat_p, char *longi_p,
                 int32_t *altitude, int32_t *azimuth, uint8_t *rate, uint16_t *snr_num) {
    gnss::PositionModel m = gnss::model_snapshot();
    // Only the return value is gated: with 2 satellites in use the caller gets 0, yet *satellites
    // is 2 and the other outputs still carry the model's values.
    int in_use = gnss::receiver_on() && m.satellites_countV >= kUsableFix ? m.satellites_countV : 0;
    if (satellites) *satellites = m.satellites_countV;
    if (latitude) *latitude = m.latitudeV;
    if (longitude) *longitude = m.longitudeV;
    if (lat_p) *lat_p = m.lat_pV;
    if (longi_p) *longi_p = m.longi_pV;
    if (altitude) *altitude = m.altitudeV;
    if (azimuth) *azimuth = m.azimuthV;
    if (rate) *rate = m.gps_rateV;
    if (snr_num) *snr_num = m.gps_snr_num;
    return in_use;
}

int iot_get_gps_info(uint8_t *rec) {
    if (!rec)
        return 0;
    uint32_t lat = 0, lon = 0;
    char lat_p = 0, lon_p = 0;
    int32_t alt = 0, course = 0;
    uint8_t rate = 0;
    uint16_t snr = 0;
    int in_use = get_gps_list(nullptr, &lat, &lon, &lat_p, &lon_p, &alt, &course, &rate, &snr);
    // The model holds magnitudes in millionths, so 31234567 becomes 31.234567; the sign comes from
    // the hemisphere letter, and any letter but S or W leaves it positive.
    double latitude = lat / 1000000.0, longitude = lon / 1000000.0;
    if (lat_p == 'S')
        latitude = -latitude;
    if (lon_p == 'W')
        longitude = -longitude;
    // Written even without a usable fix, so callers must check the result; bytes 36 to 67 keep
    // what the caller had there.
    put_host<int32_t>(rec, 0, course);
    put_host<uint32_t>(rec, 4, snr);
    put_host<uint32_t>(rec, 8, 0);
    put_host<float>(rec, 12, float(rate));
    put_host<float>(rec, 16, float(alt));
    put_host<double>(rec, 20, longitude);
    put_host<double>(rec, 28, latitude);
    put_host<uint32_t>(rec, 68, 0);
    put_host<uint32_t>(rec, 72, 0);
    put_host<uint32_t>(rec, 76, uint32_t(in_use));
    return in_use >= kUsableFix ? 1 : 0;
}

int64_t gps_invalid(void) {
    int64_t now = iot_time();
    int64_t last = m_gps_invalid_timer.load();
    int64_t elapsed = now - last;
    // If several threads pass the period check together, the exchange lets one act and the others
    // return their elapsed time. With the last stamp at 1000, a call at 1599 returns 599 and one
    // at 1600 acts and returns 1600.
    if (elapsed < kInvalidPeriod || !m_gps_invalid_timer.compare_exchange_strong(last, now))
        return elapsed;
    gnss::ModelWriter w;
    // If the receiver stays off, the next pass zeroes this count again and the request lapses.
    w.m.gps_update_count = kForcedStandStill;
    return now;
}

} // extern "C"
