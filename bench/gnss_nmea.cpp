/*
 * NMEA sentences parsed per second by the positioning subsystem, against the sentences of a
 * real capture (haicom-305N: GGA, RMC, VTG, GSA, GSV). Two figures:
 *   - BM_ParseSentence: one sentence through its parser (checksum, fields, conversion, model
 *     update); the GSV ones through the collector and the satellite list with its signal figure;
 *   - BM_ParsePass: one supervision pass's work over the six slots.
 * The "x_receiver_rate" counter (printed as a rate) says how many receivers producing ten
 * sentences a second the parsers keep up with on this machine.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <unistd.h>
#include <mutex>
#include <string>
#include <vector>

#include "gnss/gnss_internal.h"

namespace {

constexpr double kReceiverSentencesPerSecond = 10.0;

std::vector<std::string> capture() {
    std::ifstream in(std::string(IOT_SOURCE_DIR) + "/tests/data/nmea/haicom-305N.log");
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("$GP", 0) == 0)
            out.push_back(line + "\r\n");
    return out;
}

void parse_one(const std::string &s) {
    if (s.compare(3, 3, "GGA") == 0) {
        check_gps_gga(s.c_str());
    } else if (s.compare(3, 3, "RMC") == 0) {
        check_gps_rmc(s.c_str());
    } else if (s.compare(3, 3, "VTG") == 0) {
        check_gps_vtg(s.c_str());
    } else if (s.compare(3, 3, "GSV") == 0) {
        {
            std::lock_guard<std::mutex> lk(gnss::gps_nmea_mut);
            rb200_get_all_gpgsv_data(s.c_str());
        }
        check_gps_gsv();
    } else {
        benchmark::DoNotOptimize(check_data_invalid(s.c_str()));
    }
}

void BM_ParseSentence(benchmark::State &state) {
    const std::vector<std::string> sentences = capture();
    if (sentences.empty()) {
        state.SkipWithError("no capture");
        return;
    }
    int64_t n = 0;
    for (auto _ : state) {
        for (const std::string &s : sentences)
            parse_one(s);
        n += int64_t(sentences.size());
    }
    state.SetItemsProcessed(n);
    state.counters["x_receiver_rate"] =
        benchmark::Counter(double(n) / kReceiverSentencesPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseSentence);

void BM_ParsePass(benchmark::State &state) {
    const std::vector<std::string> sentences = capture();
    char slots[GPS_NMEA_SLOTS][GPS_NMEA_SLOT_LEN] = {};
    for (const std::string &s : sentences) {
        int slot = s.compare(3, 3, "GGA") == 0 ? GPS_SLOT_GGA : s.compare(3, 3, "VTG") == 0 ? GPS_SLOT_VTG
                 : s.compare(3, 3, "RMC") == 0 ? GPS_SLOT_RMC : s.compare(3, 3, "GSA") == 0 ? GPS_SLOT_GSA
                 : s.compare(3, 3, "GSV") == 0 ? GPS_SLOT_GSV : GPS_SLOT_GLL;
        std::snprintf(slots[slot], GPS_NMEA_SLOT_LEN, "%s", s.c_str());
        if (slot == GPS_SLOT_GSV) {
            std::lock_guard<std::mutex> lk(gnss::gps_nmea_mut);
            rb200_get_all_gpgsv_data(s.c_str());
        }
    }
    for (auto _ : state)
        check_gps_nmea_data(&slots[0][0]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParsePass);

} // namespace

int main(int argc, char **argv) {
    /* The parsers print every new position: their console goes to /dev/null, the figures to
     * the terminal the benchmark was started on. */
    int terminal = dup(STDOUT_FILENO);
    if (terminal < 0 || !std::freopen("/dev/null", "w", stdout))
        return 1;
    std::ofstream figures("/dev/fd/" + std::to_string(terminal));
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&figures);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
