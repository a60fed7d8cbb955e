/*
 * The NMEA model against real captures: every sentence of a capture travels through the
 * simulated location service into the box's slots, the parsers run as the loop runs them, and
 * each position gpsd decoded from a GGA fix (the .log.chk beside the capture) must be the
 * position of the GPS record; course after RMC sentences likewise. Then the capture's own
 * sentences, cut short, corrupted or overlong, must change nothing.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gnss_bench.h"

namespace {

using namespace gnss_test;

/* A number of a flat JSON report ("key":value); NAN when absent. */
double json_number(const std::string &line, const std::string &key) {
    size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos)
        return NAN;
    return std::strtod(line.c_str() + at + key.size() + 3, nullptr);
}

std::string field(const std::string &s, int n) {
    size_t pos = 0;
    for (int i = 0; i < n && pos != std::string::npos; ++i)
        pos = s.find(',', pos) == std::string::npos ? std::string::npos : s.find(',', pos) + 1;
    if (pos == std::string::npos)
        return "";
    return s.substr(pos, s.find_first_of(",*", pos) - pos);
}

struct Record {
    int fix;
    double lat, lon;
    float alt;
    int32_t course;
    uint32_t sats;
};

Record record() {
    uint8_t rec[IOT_GPS_RECORD_LEN] = {};
    Record r;
    r.fix = iot_get_gps_info(rec);
    std::memcpy(&r.lat, rec + 28, 8);
    std::memcpy(&r.lon, rec + 20, 8);
    std::memcpy(&r.alt, rec + 16, 4);
    std::memcpy(&r.course, rec + 0, 4);
    std::memcpy(&r.sats, rec + 76, 4);
    return r;
}

/* body with its last field padded so that the whole sentence (CR LF included) is len long. */
std::string padded(const std::string &body, size_t len) {
    return sentence(body + std::string(len - body.size() - 6, '0'));
}

class Capture : public GnssTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(Capture, PositionsMatchTheReferenceDecoding) {
    gps_module_ctl(1);
    std::istringstream chk(capture(std::string(GetParam()) + ".log.chk"));
    std::string line, last_kind, last_sentence, last_fix; /* last_fix: the latest GGA with a fix */
    int positions = 0, courses = 0, no_fix = 0;
    while (std::getline(chk, line)) {
        if (line.rfind("$", 0) == 0) {
            ASSERT_TRUE(feed(line + "\r\n")) << line;
            parse_slots();
            std::string kind = line.size() > 6 ? line.substr(3, 3) : "";
            if (kind == "GGA" || kind == "RMC" || kind == "GLL") {
                last_kind = kind;
                last_sentence = line;
            }
            if (kind == "GGA")
                last_fix = field(line, 6) == "0" ? "" : line;
            if (kind == "GGA" && field(line, 6) == "0") {
                Record r = record();
                EXPECT_EQ(r.fix, 0) << line;
                EXPECT_EQ(r.sats, 0u) << line;
                ++no_fix;
            }
            continue;
        }
        if (line.find("\"class\":\"TPV\"") == std::string::npos || line.find("\"lat\"") == std::string::npos)
            continue;
        double lat = json_number(line, "lat"), lon = json_number(line, "lon");
        double alt = json_number(line, "altMSL");
        /* gpsd reports the position of the latest position sentence: compare when that is the
         * GGA fix the model holds, or an RMC or GLL at the very same position. */
        int at = last_kind == "GGA" ? 2 : last_kind == "RMC" ? 3 : 1;
        bool same = !last_fix.empty() && field(last_sentence, at) == field(last_fix, 2) &&
                    field(last_sentence, at + 2) == field(last_fix, 4);
        if (same) {
            Record r = record();
            EXPECT_NEAR(r.lat, lat, 1.01e-6) << last_fix;
            EXPECT_NEAR(r.lon, lon, 1.01e-6) << last_fix;
            if (!std::isnan(alt)) {
                EXPECT_EQ(r.alt, float(std::trunc(alt))) << last_fix;
            }
            int in_use = std::atoi(field(last_fix, 7).c_str());
            EXPECT_EQ(r.fix, in_use >= 3 ? 1 : 0) << last_fix;
            EXPECT_EQ(r.sats, in_use >= 3 ? uint32_t(in_use) : 0u) << last_fix;
            ++positions;
        }
        double track = json_number(line, "track");
        if (last_kind == "RMC" && !std::isnan(track) && gnss::model_snapshot().satellites_countV != 0) {
            EXPECT_EQ(record().course, int32_t(track)) << last_sentence;
            ++courses;
        }
    }
    EXPECT_GT(positions, 0) << "the capture's positions were compared";
    RecordProperty("positions", positions);
    RecordProperty("courses", courses);
    RecordProperty("no_fix", no_fix);
}

INSTANTIATE_TEST_SUITE_P(Gpsd, Capture, ::testing::Values("haicom-305N", "navika-100-fix", "GPSmap-76S"),
                         [](const auto &info) {
                             std::string n = info.param;
                             for (char &c : n)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

/* Malformed forms of a capture's own fix: none may move the model. */
TEST_F(GnssTest, MalformedAndPartialSentencesChangeNothing) {
    gps_module_ctl(1);
    const std::string good = "$GPGGA,095309.801,2712.6444,S,15303.1229,E,1,05,07.5,3.0,M,42.2,M,,*76";
    ASSERT_TRUE(feed(good + "\r\n"));
    parse_slots();
    const gnss::PositionModel before = gnss::model_snapshot();
    ASSERT_EQ(before.latitudeV, 27210740u);

    std::string moved = "$GPGGA,095310.801,2712.7000,S,15303.2000,E,1,05,07.5,9.0,M,42.2,M,,";
    std::string moved_ok = sentence(moved.substr(1));
    std::vector<std::pair<std::string, std::string>> bad = {
        {"cut before the checksum", moved},
        {"cut inside the checksum", moved_ok.substr(0, moved_ok.find('*') + 2)},
        {"cut in a field", moved.substr(0, 30)},
        {"wrong checksum", moved + "*00\r\n"},
        {"a digit changed", [&] { std::string s = moved_ok; s[20] = '9'; return s; }()},
        {"no dollar", moved_ok.substr(1)},
        {"other talker", sentence("GNGGA,095310.801,2712.7000,S,15303.2000,E,1,05,07.5,9.0,M,42.2,M,,")},
        {"longer than the slot", sentence("GPGGA,095310.801,2712.7000,S,15303.2000,E,1,05,07.5,9.0,M,42.2,M,," +
                                          std::string(180, '0'))},
        {"201 characters, no room for the terminator", padded(moved.substr(1), 201)},
    };
    for (auto &[why, text] : bad) {
        ASSERT_TRUE(feed(text)) << why;
        parse_slots();
        gnss::PositionModel now = gnss::model_snapshot();
        EXPECT_EQ(now.latitudeV, before.latitudeV) << why;
        EXPECT_EQ(now.longitudeV, before.longitudeV) << why;
        EXPECT_EQ(now.altitudeV, before.altitudeV) << why;
        EXPECT_EQ(now.satellites_countV, before.satellites_countV) << why;
    }
    /* The sentence done right moves it, also when it fills its slot to the last byte. */
    ASSERT_TRUE(feed(padded(moved.substr(1), 200)));
    parse_slots();
    EXPECT_EQ(gnss::model_snapshot().latitudeV, 27211667u);
    EXPECT_EQ(gnss::model_snapshot().altitudeV, 9);
}

} // namespace
