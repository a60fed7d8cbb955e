/*
 * NMEA store. The location service's thread hands every NMEA event to store_nmea_event; the
 * sentence goes, under gps_nmea_mut, into its slot of the session block and, for GSV, into the
 * cycle being collected (gpgsv_data); a completed cycle is copied to gpgsv_info, which readers
 * copy under the same mutex. The supervision thread copies the slots once a second.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "gnss/gnss_internal.h"

namespace gnss {

std::mutex gps_nmea_mut;
SessionBlock *g_priv = nullptr;

namespace {

GsvCycle gpgsv_data; /* the cycle being received */
GsvCycle gpgsv_info; /* the last complete cycle */
bool gsv_open = false; /* a sentence number 1 started gpgsv_data and no sentence broke it */

/* Sentence kinds by slot, searched in this order; the first match decides. */
constexpr const char *kKinds[GPS_NMEA_SLOTS] = {"$GPGGA", "$GPVTG", "$GPRMC", "$GPGSA", "$GPGSV", "$GPGLL"};

int field_number(const char *sentence, int n) {
    char text[GPS_FIELD_LEN];
    if (!get_offset_value_list(sentence, n, text, nullptr, nullptr, nullptr))
        return -1;
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    return end && *end == '\0' && v >= 0 && v < 1000 ? int(v) : -1;
}

} // namespace

void store_nmea_event(const char *payload) {
    if (!payload)
        return;
    if (strnlen(payload, GPS_NMEA_SLOT_LEN) == GPS_NMEA_SLOT_LEN) {
        mlog(IOT_LOG_DEBUG, "%d/%s NMEA text longer than its slot, dropped.\n", __LINE__, __func__);
        return;
    }
    int slot = -1;
    for (int i = 0; i < GPS_NMEA_SLOTS && slot < 0; ++i)
        if (strstr(payload, kKinds[i]))
            slot = i;
    if (slot < 0 || !check_data_invalid(payload))
        return;
    std::lock_guard<std::mutex> lk(gps_nmea_mut);
    if (!g_priv)
        return;
    memcpy(g_priv->slots[slot], payload, GPS_NMEA_SLOT_LEN);
    if (slot == GPS_SLOT_GSV)
        rb200_get_all_gpgsv_data(payload);
}

void gsv_info_copy(GsvCycle *out) {
    std::lock_guard<std::mutex> lk(gps_nmea_mut);
    *out = gpgsv_info;
}

void store_reset() {
    std::lock_guard<std::mutex> lk(gps_nmea_mut);
    gpgsv_data = GsvCycle();
    gpgsv_info = GsvCycle();
    gsv_open = false;
}

} // namespace gnss

extern "C" {

/* A cycle is collected only from its sentence number 1 on and in sequence; a sentence out of
 * sequence, or one more than the 12 slots hold, drops the cycle being collected, so
 * gpgsv_info only ever receives whole cycles. */
void rb200_get_all_gpgsv_data(const char *sentence) {
    using namespace gnss;
    if (!check_data_invalid(sentence))
        return;
    int total = field_number(sentence, 1);
    int number = field_number(sentence, 2);
    if (total < 1 || number < 1 || number > total) {
        gsv_open = false;
        return;
    }
    if (number == 1) {
        gpgsv_data = GsvCycle();
        gsv_open = true;
    }
    if (!gsv_open || number != gpgsv_data.count + 1 || gpgsv_data.count >= GPS_GSV_SLOTS) {
        gsv_open = false;
        return;
    }
    memcpy(gpgsv_data.slots[gpgsv_data.count], sentence, strnlen(sentence, GPS_NMEA_SLOT_LEN - 1));
    gpgsv_data.count++;
    if (number == total) {
        gpgsv_info = gpgsv_data;
        gsv_open = false;
    }
}

int rb200_loc_get_nmea_info(char *out) {
    using namespace gnss;
    if (!out)
        return -1;
    std::lock_guard<std::mutex> lk(gps_nmea_mut);
    if (!g_priv)
        return -1;
    memcpy(out, g_priv->slots, sizeof g_priv->slots);
    return 0;
}

} // extern "C"
