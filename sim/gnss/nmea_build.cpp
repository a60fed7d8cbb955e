/* Sentences of the simulated receiver (see nmea_build.h). */
#include "sim/gnss/nmea_build.h"

#include <cmath>
#include <cstdio>

namespace sim {
namespace {

// Builds the NMEA sentences of one second from a route state and moves that state on.
// route_epoch() formats time, position and fix once, so its sentences agree, and frames each body
// with nmea_sentence(). route_advance() changes only the state passed in, so the caller decides
// the order of the two and the step between epochs.
constexpr double kMetresPerDegree = 111320.0;
constexpr double kPi = 3.14159265358979323846;

// Returns whole degrees padded to degree_digits, then minutes; the sign goes to *hemisphere only.
// For longitude -7.25 with three digits the result is "00715.0000" and "W".
std::string coordinate(double deg, int degree_digits, char pos, char neg, std::string *hemisphere) {
    double a = std::fabs(deg);
    int whole = int(a);
    double minutes = (a - whole) * 60.0;
    if (minutes >= 59.99995) { /* would print as 60.0000 */
        whole += 1;
        minutes = 0;
    }
    char buf[32];
    snprintf(buf, sizeof buf, "%0*d%07.4f", degree_digits, whole, minutes);
    *hemisphere = std::string(1, deg < 0 ? neg : pos);
    return buf;
}

// 45296 seconds give "123456.00".
std::string utc(long seconds) {
    char buf[16];
    snprintf(buf, sizeof buf, "%02ld%02ld%02ld.00", seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
    return buf;
}

std::string fmt(const char *f, double v) {
    char buf[32];
    snprintf(buf, sizeof buf, f, v);
    return buf;
}

} // namespace

// The checksum is the XOR of the body's bytes, without the "$" and "*", as two upper-case hex
// digits: body "A" gives "$A*41".
std::string nmea_sentence(const std::string &body) {
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    snprintf(tail, sizeof tail, "*%02X\r\n", sum & 0xFF);
    return "$" + body + tail;
}

std::vector<std::string> route_epoch(const RouteState &s, long utc_seconds) {
    std::string ns, ew;
    std::string lat = coordinate(s.lat, 2, 'N', 'S', &ns), lon = coordinate(s.lon, 3, 'E', 'W', &ew);
    // Without a fix the position is still written; only the quality, status and mode fields tell
    // the reader not to use it.
    bool fix = s.satellites > 0;
    std::string t = utc(utc_seconds);
    // One knot is 1.852 km/h, so 92.6 km/h is sent as 50.0.
    double knots = s.speed_kmh / 1.852;
    std::string course = fmt("%.1f", s.heading);
    std::vector<std::string> out;
    out.push_back(nmea_sentence("GPGGA," + t + "," + lat + "," + ns + "," + lon + "," + ew + "," + (fix ? "1" : "0") +
                                "," + (fix ? fmt("%02.0f", s.satellites) : "00") + ",0.9," +
                                fmt("%.1f", s.altitude) + ",M,46.9,M,,"));
    out.push_back(nmea_sentence("GPRMC," + t + "," + (fix ? "A" : "V") + "," + lat + "," + ns + "," + lon + "," + ew +
                                "," + fmt("%.1f", knots) + "," + course + ",010124,,,A"));
    out.push_back(nmea_sentence("GPVTG," + course + ",T,,M," + fmt("%.1f", knots) + ",N," + fmt("%.1f", s.speed_kmh) +
                                ",K,A"));
    std::string gsa = "GPGSA,A," + std::string(fix ? "3" : "1");
    // The sentence has twelve satellite fields; unused ones stay empty so that the fields after
    // them keep their places.
    for (int i = 0; i < 12; ++i)
        gsa += i < s.satellites ? "," + fmt("%02.0f", i + 1) : ",";
    out.push_back(nmea_sentence(gsa + ",1.6,0.9,1.3"));
    /* In view: the satellites in use and two low ones that are not tracked. */
    int in_view = (s.satellites > 0 ? s.satellites : 0) + 2;
    // Four satellites fit in one sentence, rounded up: 8 in use give 10 in view and 3 sentences,
    // the last with two.
    int sentences = (in_view + 3) / 4;
    for (int n = 1; n <= sentences; ++n) {
        std::string body = "GPGSV," + std::to_string(sentences) + "," + std::to_string(n) + "," + std::to_string(in_view);
        for (int k = (n - 1) * 4; k < n * 4 && k < in_view; ++k) {
            // The last two in view get elevation 5 and an empty signal field. For k = 7 of 8 in
            // use the fields are 08, 79, 329, 33.
            bool used = k < in_view - 2;
            body += "," + fmt("%02.0f", k + 1) + "," + fmt("%02.0f", used ? 30 + (k * 7) % 50 : 5) + "," +
                    fmt("%03.0f", (k * 47) % 360) + "," + (used ? fmt("%02.0f", 30 + (k * 5) % 16) : "");
        }
        out.push_back(nmea_sentence(body));
    }
    out.push_back(nmea_sentence("GPGLL," + lat + "," + ns + "," + lon + "," + ew + "," + t + "," + (fix ? "A" : "V") +
                                ",A"));
    return out;
}

void route_advance(RouteState &s, double seconds) {
    double metres = s.speed_kmh / 3.6 * seconds;
    double h = s.heading * kPi / 180.0;
    s.lat += metres * std::cos(h) / kMetresPerDegree;
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees the same metres
    // east cover twice the degrees.
    double c = std::cos(s.lat * kPi / 180.0);
    // At the poles the cosine nears zero and the division would blow up, so the longitude is left
    // alone there.
    if (std::fabs(c) > 1e-6)
        s.lon += metres * std::sin(h) / (kMetresPerDegree * c);
    if (s.lon > 180)
        s.lon -= 360;
    if (s.lon < -180)
        s.lon += 360;
    if (s.lat > 90)
        s.lat = 90;
    if (s.lat < -90)
        s.lat = -90;
}

} // namespace sim
