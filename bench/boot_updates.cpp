/*
 * Each bike-bus update (display, K20, HX40, GD32) against the in-process simulated bike with
 * the wire paced at 38400 baud both ways: the bike takes each of the box's frames only after
 * its wire time and sends its answers byte by byte at the line speed. The images are full
 * (every block written) and stamped. Counters: "wire_s", the pure wire time of every byte that crossed
 * the line during the update (ten bit times a byte), and "ratio", the update's real time over
 * it; the goal is at most 1.02. The update's own fixed pause (100 ms after the enter command)
 * is part of the real time.
 */
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "core/byte_io.h"
#include "support/bench_bike.h"
#include "support/report_to_fd.h"
#include "update/bootloader.h"

namespace {

constexpr uint32_t kBaud = 38400;

using bench::bench_bike;

/* Random image bytes and their CRC-32/MPEG-2 stamp, as the HEX builder leaves an image. */
void fill(uint8_t *image, size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; ++i) image[i] = uint8_t(rng());
    iot::put_le32(image, n - 4, CRCCCITT8bit(image, uint32_t(n - 4), 0xFFFFFFFF, 0));
}

void fill_words(uint16_t *words, size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; ++i) words[i] = uint16_t(rng());
    uint32_t crc = CRCCCITT(words, uint32_t(n - 2), 0xFFFFFFFF, 0);
    words[n - 2] = uint16_t(crc);
    words[n - 1] = uint16_t(crc >> 16);
}

struct Unit {
    const char *model; /* motor model, or null */
    int (*update)();
};

void BM_BikeUnitUpdate(benchmark::State &state, Unit u) {
    sim::BikeSim *bike = bench_bike();
    if (!bike) {
        state.SkipWithError("no simulated bike");
        return;
    }
    fill(display_firmware_bin_image, sizeof display_firmware_bin_image, 1);
    fill_words(controller_firmware_bin_image, CONTROLLER_IMAGE_USED, 2);
    fill(HX40_firmware_bin_image, HX40_IMAGE_USED, 3);
    fill(NBox_GD32_firmware_bin_image, sizeof NBox_GD32_firmware_bin_image, 4);
    bike->control_line("boot reset");
    bike->control_line("boot motor model " + std::string(u.model ? u.model : "k20"));
    bike->control_line("pace " + std::to_string(kBaud));
    double wire_s = 0, real_s = 0;
    int64_t failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bike->clear_frames();
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        if (u.update() != 1) ++failed;
        real_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        size_t bytes = 0;
        for (const sim::RecordedFrame &f : bike->frames()) bytes += f.bytes.size();
        wire_s += double(bytes) * 10.0 / kBaud;
        state.ResumeTiming();
    }
    bike->control_line("pace 0");
    const double per_iter = wire_s / double(state.iterations());
    state.counters["wire_s"] = per_iter;
    state.counters["ratio"] = wire_s > 0 ? real_s / wire_s : 0;
    state.counters["failed"] = double(failed);
}

BENCHMARK_CAPTURE(BM_BikeUnitUpdate, display, Unit{nullptr, UpdateDisplayFirmware})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BikeUnitUpdate, k20, Unit{"k20", Update_CV_Motor_Firmware})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BikeUnitUpdate, hx40, Unit{"hx40", Update_HX40_Firmware})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BikeUnitUpdate, gd32, Unit{nullptr, UpdateGd32Firmware})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

/* The box hex-dumps every frame on its console (standard output): the dumps go to /dev/null,
 * the report to the original standard output. */
int main(int argc, char **argv) {
    const int report_fd = dup(1);
    if (report_fd < 0 || !std::freopen("/dev/null", "w", stdout)) return 1;
    return bench::run_reporting_to(report_fd, argc, argv);
}
