/*
 * The simulator's paced serial wire, measured where the box sits: a reader on the box's end of
 * the pty notes when each byte arrives, and a transfer of N bytes is timed from the start of
 * the paced write to the arrival of its last byte, against its wire time (ten bit times a
 * byte). "error_percent" is the median of (arrival - wire) / wire over the transfers, beside
 * its 90th percentile (a loaded machine wakes threads late); "late_us" is the median over the
 * transfers of the latest any byte arrived behind its own deadline (start + (i + 1) byte
 * times). The firmware-update benchmarks rely on the median staying within 1 %.
 * Arguments: bytes, baud.
 */
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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
    /* The reader: counts the bytes of the current transfer and notes the last one's arrival
     * and the latest byte behind its deadline. */
    const int64_t byte_ns = 10'000'000'000LL / baud;
    std::mutex mu;
    std::condition_variable cv;
    size_t got = 0, want = 0;
    int64_t start_ns = 0, last_ns = 0, worst_late_ns = 0;
    std::atomic<bool> run{true};
    auto now_ns = [] {
        return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch()).count());
    };
    std::thread reader([&] {
        uint8_t buf[4096];
        while (run.load()) {
            pollfd p{box, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t n = ::read(box, buf, sizeof buf);
            int64_t t = now_ns();
            if (n <= 0) break;
            std::lock_guard<std::mutex> lk(mu);
            got += size_t(n);
            worst_late_ns = std::max(worst_late_ns, t - (start_ns + int64_t(got) * byte_ns));
            if (got >= want) {
                last_ns = t;
                cv.notify_all();
            }
        }
    });
    std::vector<uint8_t> data(bytes, 0x5A);
    const double wire_s = double(bytes) * 10.0 / double(baud);
    std::vector<double> errors, late_us;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lk(mu);
            got = 0;
            want = bytes;
            last_ns = 0;
            worst_late_ns = 0;
            start_ns = now_ns();
        }
        port.write(data.data(), data.size(), baud);
        std::unique_lock<std::mutex> lk(mu);
        if (!cv.wait_for(lk, std::chrono::seconds(5), [&] { return last_ns != 0; })) {
            state.SkipWithError("bytes lost on the way");
            break;
        }
        double s = double(last_ns - start_ns) * 1e-9;
        state.SetIterationTime(s);
        errors.push_back(100.0 * (s - wire_s) / wire_s);
        late_us.push_back(double(worst_late_ns) * 1e-3);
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
        std::sort(late_us.begin(), late_us.end());
        state.counters["late_us"] = late_us[late_us.size() / 2];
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
