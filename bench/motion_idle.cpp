// CPU the motion loop takes while the bike rests: one pass (read both sensor attributes, two
// filter steps, the tilt windows) timed in thread CPU, and the share of one core that makes at
// the loop's 10 passes a second. The sensor files sit in a sandbox on the host's file system,
// as sysfs attributes would be read on the box (which reads them faster: no disk behind them).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "motion/motion_loop.h"
#include "motion/sensor_attrs.h"
#include "sim/sensor/sensor_files.h"

namespace {

double thread_cpu_s() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Sandbox {
    std::string root;
    Sandbox() {
        char tmpl[] = "/tmp/iot-bench-motion-XXXXXX";
        root = mkdtemp(tmpl);
        setenv("IOT_ROOT", root.c_str(), 1);
        sim::SensorFiles files(root);
        files.create();
        motion::detect_devices();
    }
    ~Sandbox() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void BM_MotionPassAtRest(benchmark::State &state) {
    Sandbox sandbox;
    motion::MotionLoop loop([] { return false; });
    for (int i = 0; i < motion::kDiscardedReads; ++i)
        loop.pass();
    double cpu0 = thread_cpu_s();
    for (auto _ : state)
        benchmark::DoNotOptimize(loop.pass());
    double per_pass = (thread_cpu_s() - cpu0) / double(state.iterations());
    state.counters["cpu_us_per_pass"] = per_pass * 1e6;
    state.counters["core_percent_at_10Hz"] = per_pass * (1000.0 / motion::kLoopPeriodMs) * 100.0;
}
BENCHMARK(BM_MotionPassAtRest);

// The filter and windows alone (no file reads): what the arithmetic costs.
void BM_FilterAndWindows(benchmark::State &state) {
    Kalman_t k = motion::kalman_initial();
    motion::TiltWindow w;
    float angle = 0.5f;
    for (auto _ : state) {
        angle = -angle;
        benchmark::DoNotOptimize(w.offer(Kalman_getAngle(&k, angle, 0.01f, motion::kLoopDt)));
    }
}
BENCHMARK(BM_FilterAndWindows);

} // namespace

BENCHMARK_MAIN();
