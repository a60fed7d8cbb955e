/*
 * Pieces of the positioning subsystem shared between its units (not for other subsystems):
 * the position model and its lock, the NMEA store (session block, slots, GSV cycle) and the
 * supervision pass.
 */
#pragma once

#include <cstdint>
#include <mutex>

#include "gnss/gnss.h"
#include "platform/host/qmi/loc_client.h"

namespace gnss {

/* The position model, written by the parsers on the supervision thread. */
struct PositionModel {
    uint8_t satellites_countV = 0; /* in use; 0 when the fix quality is 0 */
    uint32_t latitudeV = 0;        /* magnitude, millionths of a degree */
    uint32_t longitudeV = 0;
    char lat_pV = 0;               /* hemisphere letters as received */
    char longi_pV = 0;
    int32_t altitudeV = 0;         /* whole metres */
    int32_t azimuthV = 0;          /* course over ground, whole degrees */
    uint8_t gps_rateV = 0;         /* speed over ground, whole km/h */
    uint16_t gps_snr_num = 0;      /* signal figure */
    uint32_t latitudeVB = 0;       /* previous position, for the stand-still count */
    uint32_t longitudeVB = 0;
    int32_t gps_update_count = 0;  /* consecutive fixes at an unchanged position */
};

/* A consistent copy of the model. */
PositionModel model_snapshot();
/* Holds the model's lock for a few stores. */
class ModelWriter {
public:
    ModelWriter();
    ~ModelWriter();
    ModelWriter(const ModelWriter &) = delete;
    ModelWriter &operator=(const ModelWriter &) = delete;
    PositionModel &m;
};
/* Everything back to zero. */
void model_reset();

/* The last complete GSV cycle (or the one being collected). */
struct GsvCycle {
    int32_t count = 0;
    char slots[GPS_GSV_SLOTS][GPS_NMEA_SLOT_LEN] = {};
};

/* The session block: the client handle, then the six slots. */
struct SessionBlock {
    locClientHandleType handle = nullptr;
    char slots[GPS_NMEA_SLOTS][GPS_NMEA_SLOT_LEN] = {};
};

/* gps_nmea_mut: over g_priv's slots and the GSV cycle. */
extern std::mutex gps_nmea_mut;
/* The open session's block (null without a session); replaced only under gps_nmea_mut. */
extern SessionBlock *g_priv;

/* An NMEA event's 201-byte text into its slot (and the GSV cycle); takes gps_nmea_mut. Texts
 * without a terminator within the payload or with a wrong checksum are dropped. */
void store_nmea_event(const char *payload);
/* Copy of the last complete GSV cycle, under gps_nmea_mut. */
void gsv_info_copy(GsvCycle *out);
/* Clears the slots' GSV cycles (tests and a fresh start of the subsystem). */
void store_reset();

/* True while the receiver is switched on. */
bool receiver_on();
/* One second of the supervision loop; its counters. */
void gps_handle_pass();
struct LoopCounters {
    int off_seconds;      /* gps_stop_interval_cnt */
    int restart_delay;    /* seconds off before the next restart */
    int weak_sky_seconds; /* satellites_countV_3_cnt */
};
LoopCounters loop_counters();
void loop_reset();

/* "ddmm.mmmm" (d whole degrees, then minutes) into millionths of a degree in *micro, as
 * name_text_2_float; false when the degrees are not d digits or the minutes are 60 or more. */
bool parse_coordinate(const char *text, int d, uint32_t *micro);
/* parse_coordinate, and at most max_degrees (90 for a latitude, 180 for a longitude). */
bool coordinate_in_range(const char *text, int d, uint32_t max_degrees, uint32_t *micro);
/* The GSV normaliser bounded by the output's size (rb200_change_gpgsv_data: 256 bytes): 1, or
 * 0 when the normalised text does not fit. */
int change_gpgsv_data(const char *sentence, char *out, size_t size);

} // namespace gnss

extern "C" {
/* The GSV cycle collector; called with gps_nmea_mut held. */
void rb200_get_all_gpgsv_data(const char *sentence);
}
