/*
 * Satellite list and signal figure, built from the last complete GSV cycle. Readers work on a
 * copy of the cycle, so any number of them see the same cycle while new sentences arrive.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gnss/gnss_internal.h"

namespace {

constexpr int kSatellitesPerSentence = 4;
constexpr int kWeakSignal = 20;  /* dB-Hz; values at or below are left out */
constexpr int kStrongestCounted = 4;
constexpr size_t kNormalisedLen = 256;

void copy_text(char *dst, const char *src) {
    snprintf(dst, GPS_SNR_TEXT_LEN, "%s", src);
}

/* The carrier-to-noise value of a listed entry (texts are digits). */
int entry_value(const gps_snr_entry &e) { return atoi(e.snr); }

} // namespace

extern "C" {

int rb200_get_excellent_gpgsv_data(gps_snr_list *list) {
    using namespace gnss;
    if (!list)
        return 0;
    list->count = 0;
    GsvCycle cycle;
    gsv_info_copy(&cycle);
    if (cycle.count < 1)
        return 0;
    char total_text[GPS_FIELD_LEN], in_view_text[GPS_FIELD_LEN];
    if (!get_offset_value_list(cycle.slots[0], 1, total_text, nullptr, in_view_text, nullptr))
        return 0;
    int total = atoi(total_text), in_view = atoi(in_view_text);
    for (int i = 1; i <= cycle.count && i <= GPS_GSV_SLOTS; ++i) {
        int here = i < total ? kSatellitesPerSentence : in_view - kSatellitesPerSentence * (total - 1);
        if (here > kSatellitesPerSentence)
            here = kSatellitesPerSentence; /* a sentence describes at most four */
        char norm[kNormalisedLen];
        if (here > 0 && !gnss::change_gpgsv_data(cycle.slots[i - 1], norm, sizeof norm))
            return 0;
        for (int k = 0; k < here; ++k) {
            char prn[GPS_FIELD_LEN], snr[GPS_FIELD_LEN];
            if (!get_offset_value_list(norm, 4 + 4 * k, prn, nullptr, nullptr, snr))
                return 0;
            if (strchr(snr, ',') || atoi(snr) <= kWeakSignal)
                continue;
            if (list->count >= GPS_SNR_LIST_MAX)
                return 1; /* the caller's room is full */
            gps_snr_entry &e = list->sat[list->count++];
            copy_text(e.prn, prn);
            copy_text(e.snr, snr);
        }
    }
    return 1;
}

int iot_get_gps_snr_data(gps_snr_list *list) { return rb200_get_excellent_gpgsv_data(list); }

int iot_get_gps_snr_num(int threshold) {
    gps_snr_list list;
    if (!rb200_get_excellent_gpgsv_data(&list))
        return 0;
    int n = 0;
    for (int i = 0; i < list.count; ++i)
        n += entry_value(list.sat[i]) > threshold;
    return n;
}

void check_gps_gsv(void) {
    gps_snr_list list;
    if (!rb200_get_excellent_gpgsv_data(&list))
        return;
    uint8_t values[GPS_SNR_LIST_MAX];
    for (int i = 0; i < list.count; ++i) {
        int v = entry_value(list.sat[i]);
        values[i] = uint8_t(v > 255 ? 255 : v);
    }
    cv_quicksort(values, list.count);
    int sum = 0;
    for (int i = 0; i < list.count && i < kStrongestCounted; ++i)
        sum += values[i];
    gnss::ModelWriter w;
    w.m.gps_snr_num = uint16_t(sum);
}

} // extern "C"
