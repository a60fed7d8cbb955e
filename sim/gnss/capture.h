/*
 * A recorded NMEA capture cut into the receiver's epochs: the sentences that share one time of
 * fix, and the seconds until the next epoch (from the sentences' own time fields).
 */
#pragma once

#include <string>
#include <vector>

namespace sim {

struct CaptureEpoch {
    std::vector<std::string> sentences; /* each with CR LF */
    double seconds = 1.0;               /* until the next epoch */
};

/* Reads a capture ("$" lines; "#" comments and other lines skipped). False when the file
 * cannot be read or holds no sentence; *why says what went wrong. */
bool load_capture(const std::string &path, std::vector<CaptureEpoch> *epochs, std::string *why);

} // namespace sim
