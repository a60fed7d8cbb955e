/*
 * NMEA sentences of the simulated receiver: the checksum frame around a body, coordinates in
 * the receiver's "ddmm.mmmm" form, and one second of a scripted route (GGA, RMC, VTG, GSA, GSV
 * cycle, GLL) from a position, speed, heading and satellite count.
 */
#pragma once

#include <string>
#include <vector>

namespace sim {

/* "$" body "*" checksum CR LF. */
std::string nmea_sentence(const std::string &body);

/* A moving point of a scripted route. */
struct RouteState {
    double lat = 0, lon = 0;    /* degrees, south and west negative */
    double speed_kmh = 0;
    double heading = 0;         /* degrees from north */
    int satellites = 8;         /* in use; 0: no fix */
    double altitude = 35.0;     /* metres */
};

/* The sentences of one second at the state's position; utc_seconds is the time of day. */
std::vector<std::string> route_epoch(const RouteState &s, long utc_seconds);
/* Moves the state along its heading for the given seconds. */
void route_advance(RouteState &s, double seconds);

} // namespace sim
