/*
 * GNSS session and position model.
 *
 * The receiver is reached through the platform's location client: a navigation session
 * delivers NMEA sentences, kept in six slots (GGA, VTG, RMC, GSA, GSV, GLL) and the last
 * complete GSV cycle. Once a second the supervision loop parses them into the position model
 * (position, altitude, course, speed, satellites in use, signal figure) and switches the
 * receiver off when the bike stands still or sees no usable sky, on again when the bike is
 * switched on, moves, or after a growing pause. Other subsystems read the model through the
 * 80-byte GPS record (iot_get_gps_info) and the satellite queries.
 *
 * Every reader gets a consistent copy of the model; any thread may call these functions.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the GPS record filled by iot_get_gps_info. */
#define IOT_GPS_RECORD_LEN 80
/* Bytes of one NMEA slot (text and terminator) and the number of slots. */
#define GPS_NMEA_SLOT_LEN 201
#define GPS_NMEA_SLOTS 6
/* Slot order. */
enum { GPS_SLOT_GGA = 0, GPS_SLOT_VTG, GPS_SLOT_RMC, GPS_SLOT_GSA, GPS_SLOT_GSV, GPS_SLOT_GLL };
/* Sentences one GSV cycle keeps at most. */
#define GPS_GSV_SLOTS 12
/* Every field output of get_offset_value_list holds this many bytes (text and terminator). */
#define GPS_FIELD_LEN 32
/* Satellite list: entries the caller provides room for, bytes of each text. */
#define GPS_SNR_LIST_MAX 32
#define GPS_SNR_TEXT_LEN 16

/* One listed satellite: PRN and carrier-to-noise value (dB-Hz) as texts. */
typedef struct gps_snr_entry {
    char prn[GPS_SNR_TEXT_LEN];
    char snr[GPS_SNR_TEXT_LEN];
} gps_snr_entry;

/* The satellite list: a count followed by room for 32 entries. */
typedef struct gps_snr_list {
    int32_t count;
    gps_snr_entry sat[GPS_SNR_LIST_MAX];
} gps_snr_list;

/* Zeroes the position model and starts the supervision thread: 1. */
int init_gps(void);
int deinit_gps(void);
/* 1 switches the receiver on (opens a session) if it is off; any other value off. */
void gps_module_ctl(int on);

/* Navigation session: 0, or -1 when already open / not open / the location service failed. */
int rb200_loc_start_navigation(void);
int rb200_loc_stop_navigation(void);
/* Copies the six slots (6 x 201 bytes) into out: 0, or -1 when out is null or no session. */
int rb200_loc_get_nmea_info(char *out);

/* Runs the GGA, RMC, VTG and GSV parsers over a copy of the slots: 0. */
int check_gps_nmea_data(const char *slots);
/* The parsers of single sentences (text terminated within GPS_NMEA_SLOT_LEN bytes). */
void check_gps_gga(const char *sentence);
void check_gps_rmc(const char *sentence);
void check_gps_vtg(const char *sentence);
/* Signal figure from the last complete GSV cycle (unchanged when no list can be built). */
void check_gps_gsv(void);

/* Fills the 80-byte record (host byte order); 1 for a usable fix (3 or more satellites). */
int iot_get_gps_info(uint8_t *record);
/* Copies the model item by item (any output may be null); returns the satellites in use, 0
 * when the receiver is off or fewer than 3 are in use. */
int get_gps_list(uint8_t *satellites, uint32_t *latitude, uint32_t *longitude, char *lat_p, char *longi_p,
                 int32_t *altitude, int32_t *azimuth, uint8_t *rate, uint16_t *snr_num);
/* Satellite list of the last complete GSV cycle: 1 when it could be built, else 0. */
int iot_get_gps_snr_data(gps_snr_list *list);
int rb200_get_excellent_gpgsv_data(gps_snr_list *list);
/* Listed satellites whose carrier-to-noise value exceeds threshold (0 without a list). */
int iot_get_gps_snr_num(int threshold);
/* At most once per 600 s: makes the supervision loop stop the receiver on its next pass.
 * Returns the new time stamp when it acted, else the seconds since it last acted. */
int64_t gps_invalid(void);

/* NMEA text routines. */
/* 1 when the XOR of the characters between "$" and "*" matches the two hex digits after "*". */
int check_data_invalid(const char *sentence);
/* Copies field n and the three after it into out0..out3 (each GPS_FIELD_LEN bytes, or null to
 * skip); 1 when any character was copied; 0 when field n is missing or empty, or a field does
 * not fit. */
int get_offset_value_list(const char *sentence, int n, char *out0, char *out1, char *out2, char *out3);
/* "ddmm.mmmm" (degree_digits whole degrees, then minutes) -> millionths of a degree, rounded. */
uint32_t name_text_2_float(const char *text, int degree_digits);
/* Copies at most 127 characters of a GSV sentence into out (256 bytes) with every empty
 * field replaced by "0": 1, or 0 on a null argument. */
int rb200_change_gpgsv_data(const char *sentence, char *out);
/* Inserts ch at pos in the terminated text held in size bytes: 1, or 0 when it does not fit. */
int char_insert(char ch, size_t pos, char *text, size_t size);
/* Sorts count values in descending order. */
void cv_quicksort(uint8_t *values, int count);

#ifdef __cplusplus
}
#endif
