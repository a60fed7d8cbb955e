/*
 * The booted box at rest beside a bare Paho client that only holds a session
 * (iot-bench-bare-client, on the plain Paho library), measured over the same window (60 s;
 * IOT_BENCH_IDLE_S sets it): context switches per second of all threads, CPU (the threads'
 * schedstat run time, to the nanosecond), resident and anonymous memory, threads and
 * descriptors; beside them the launcher's own context switches. The box runs as scripts/demo
 * boots it, the bike polled every 500 ms; the window starts once its start-up has settled.
 * IOT_BENCH_IDLE_THREADS=1 also prints, per thread of the box, its context switches per
 * second and CPU (which threads wake, what they cost).
 */
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>
#include <thread>

#include "box_bench.h"
#include "support/namespace.h"
#include "support/proc_figures.h"

namespace {

void report(benchmark::State &state, const char *who, const bench::ProcFigures &a, const bench::ProcFigures &b) {
    const double window = b.seconds - a.seconds;
    const std::string p = who;
    state.counters[p + "_cs_per_s"] = double(b.context_switches - a.context_switches) / window;
    state.counters[p + "_cpu_percent"] = 100.0 * (b.cpu_s - a.cpu_s) / window;
    state.counters[p + "_rss_kib"] = double(b.rss_kib);
    state.counters[p + "_anon_kib"] = double(b.anon_kib);
    state.counters[p + "_threads"] = b.threads;
    state.counters[p + "_fds"] = b.descriptors;
}

void BM_IdleBoxBesideBareClient(benchmark::State &state) {
    cloud_test::BoxBench box("", true); /* booted as the demo boots it, time server included */
    cloud::TelemetryFields f;
    if (!box.ok() || !box.next_telemetry(&f, 90)) {
        state.SkipWithError("the bench box did not start");
        return;
    }
    cloud_test::Child bare;
    bare.start({cloud_test::built("bench/iot-bench-bare-client"), "127.0.0.1", std::to_string(box.broker().port())},
               box.root()("/.bare-client.log"));
    std::this_thread::sleep_for(std::chrono::seconds(5)); /* start-up settles */
    pid_t box_pid = bench::first_child(box.launcher_pid());
    const char *env = getenv("IOT_BENCH_IDLE_S");
    const int window_s = env && atoi(env) > 0 ? atoi(env) : 60;
    const bool per_thread = getenv("IOT_BENCH_IDLE_THREADS") != nullptr;
    for (auto _ : state) {
        std::vector<bench::ThreadSwitches> threads_a = bench::thread_switches(box_pid);
        bench::ProcFigures box_a = bench::proc_figures(box_pid), bare_a = bench::proc_figures(bare.pid());
        bench::ProcFigures launcher_a = bench::proc_figures(box.launcher_pid());
        std::this_thread::sleep_for(std::chrono::seconds(window_s));
        bench::ProcFigures box_b = bench::proc_figures(box_pid), bare_b = bench::proc_figures(bare.pid());
        bench::ProcFigures launcher_b = bench::proc_figures(box.launcher_pid());
        if (!box_a.ok || !box_b.ok || !bare_a.ok || !bare_b.ok) {
            state.SkipWithError("a process ended during the window");
            return;
        }
        for (const bench::ThreadSwitches &b : bench::thread_switches(box_pid))
            for (const bench::ThreadSwitches &a : threads_a)
                if (a.tid == b.tid) {
                    if (per_thread)
                        fprintf(stderr, "box thread %-16s %6d %6.2f switches/s %8.4f %% CPU\n", b.name.c_str(), b.tid,
                                double(b.context_switches - a.context_switches) / window_s,
                                100.0 * double(b.run_ns - a.run_ns) * 1e-9 / window_s);
                }
        report(state, "box", box_a, box_b);
        report(state, "bare", bare_a, bare_b);
        state.counters["launcher_cs_per_s"] =
            double(launcher_b.context_switches - launcher_a.context_switches) / (launcher_b.seconds - launcher_a.seconds);
    }
}
BENCHMARK(BM_IdleBoxBesideBareClient)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    iot_test::enter_private_namespaces();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    return 0;
}
