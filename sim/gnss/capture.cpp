/* Capture loading (see capture.h). */
#include "sim/gnss/capture.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace sim {
namespace {

// Limits in seconds for the gap between epochs: a shorter one is raised to 0.1, one over 5.0 is
// replaced by 1.0.
constexpr double kShortestEpoch = 0.1, kLongestEpoch = 5.0;

/* The time field of sentences that carry one ("hhmmss.sss" as seconds of the day), or -1. */
double time_of(const std::string &line) {
    if (line.size() < 7)
        return -1;
    std::string kind = line.substr(3, 3);
    // GLL has its time in field 5, the other four kinds in field 1; each loop pass below steps
    // past one comma to reach it.
    int field = kind == "GGA" || kind == "RMC" || kind == "ZDA" || kind == "GNS" ? 1 : kind == "GLL" ? 5 : -1;
    if (field < 0)
        return -1;
    size_t pos = 0;
    for (int i = 0; i < field; ++i) {
        pos = line.find(',', pos);
        if (pos == std::string::npos)
            return -1;
        ++pos;
    }
    std::string t = line.substr(pos, line.find_first_of(",*", pos) - pos);
    // An empty time field, as sent without a fix, ends here as -1.
    if (t.size() < 6)
        return -1;
    for (int i = 0; i < 6; ++i)
        if (t[i] < '0' || t[i] > '9')
            return -1;
    double h = std::atoi(t.substr(0, 2).c_str()), m = std::atoi(t.substr(2, 2).c_str());
    // Example: 123519.50 gives 12 * 3600 + 35 * 60 + 19.5 = 45319.5.
    return h * 3600 + m * 60 + std::atof(t.substr(4).c_str());
}

} // namespace

bool load_capture(const std::string &path, std::vector<CaptureEpoch> *epochs, std::string *why) {
    std::ifstream in(path);
    if (!in) {
        *why = "cannot read " + path;
        return false;
    }
    epochs->clear();
    std::string line;
    double epoch_time = -1;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.empty() || line[0] != '$')
            continue;
        double t = time_of(line);
        // Sentences without a time join the current epoch, and so does the first timed one after
        // them.
        if (epochs->empty() || (t >= 0 && epoch_time >= 0 && std::fabs(t - epoch_time) > 1e-3)) {
            if (!epochs->empty()) {
                double gap = t - epoch_time;
                // From 86399 to 0 the gap is -86399, which becomes 1 second.
                if (gap < 0)
                    gap += 86400; /* past midnight */
                epochs->back().seconds = gap < kShortestEpoch ? kShortestEpoch : gap > kLongestEpoch ? 1.0 : gap;
            }
            epochs->emplace_back();
        }
        if (t >= 0)
            epoch_time = t;
        // Line ends were stripped above, so each sentence gets exactly one CR LF whatever the
        // capture used.
        epochs->back().sentences.push_back(line + "\r\n");
    }
    if (epochs->empty()) {
        *why = "no NMEA sentence in " + path;
        return false;
    }
    return true;
}

} // namespace sim
