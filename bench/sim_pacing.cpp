/*
 * The simulator's paced serial wire: how long a paced write of N bytes takes against its wire
 * time (ten bit times a byte), while the box side reads everything as it comes. The
 * "error_percent" counter is the median of (measured - wire) / wire over the transfers, beside
 * its 90th percentile (a loaded machine wakes threads late); the firmware-update benchmarks
 * rely on the median staying within 1 %. Arguments: bytes, baud.
 */
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "sim/world/pty_port.h"

namespace {

void BM_PacedWrite(benchmark::State &state) {
    const size_t bytes = size_t(state.range(0));
    const uint32_t baud = uint32_t(state.range(1));
    char tmpl[] = "/tmp/iot-bench-pacing-XXXXXX";
    const char *root = mkdtemp(tmpl);
    if (!root) {
        state.SkipWithError("no temporary directory");
        return;
    }
    sim::PtyPort port;
    int box = -1;
    if (port.open(root, "/dev/ttyHSL1")) box = ::open(port.link_path().c_str(), O_RDONLY | O_NOCTTY);
    if (box < 0) {
        state.SkipWithError("no pty");
        port.close();
        std::filesystem::remove_all(root);
        return;
    }
    std::atomic<bool> run{true};
    std::thread reader([&] {
        uint8_t buf[4096];
        while (run.load()) {
            pollfd p{box, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && ::read(box, buf, sizeof buf) <= 0) break;
        }
    });
    std::vector<uint8_t> data(bytes, 0x5A);
    const double wire_s = double(bytes) * 10.0 / double(baud);
    std::vector<double> errors;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        port.write(data.data(), data.size(), baud);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        errors.push_back(100.0 * (s - wire_s) / wire_s);
    }
    run.store(false);
    reader.join();
    ::close(box);
    port.close();
    std::filesystem::remove_all(root);
    state.counters["wire_ms"] = wire_s * 1e3;
    if (!errors.empty()) {
        std::sort(errors.begin(), errors.end());
        state.counters["error_percent"] = errors[errors.size() / 2];
        state.counters["p90_error_percent"] = errors[errors.size() * 9 / 10];
    }
}

} // namespace

BENCHMARK(BM_PacedWrite)
    ->ArgsProduct({{1, 20, 256, 4096}, {38400}})
    ->Args({4096, 115200})
    ->UseManualTime()
    ->MinTime(0.5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
