/*
 * The cloud link on the bench: the real box (launcher + library, as scripts/demo boots it)
 * with mosquitto, the simulated bike and modem, all in a private network namespace. Each
 * round trip is timed from an asynchronous publish to the answer's arrival (bench/support/
 * mqtt_probe.h), so no wait slice of a client is in any figure. Side by side in one run:
 *   - BM_PtyEcho: ten bytes through a pseudo-terminal and back (the bike exchange's floor);
 *   - BM_SelfRoundTrip: a bare Paho client's QoS 1 publish to itself through the same broker,
 *     the least any MQTT exchange costs here: with the pty echo, the strict floor of a command;
 *   - BM_BareRoundTrip: a request to a second bare Paho client that answers at once
 *     (iot-bench-bare-client): two clients through the broker, as a command travels;
 *   - BM_CommandRoundTrip: a motor lock to the box and its answer (through the GD32 link);
 *     "vs_floor" is its median over the strict floor (self round trip + pty echo),
 *     "vs_bare" over the two-client round trip + pty echo;
 *   spaced 200 ms apart (arg 200) and back to back (arg 0), each with its median, p99 and
 *   maximum over all rounds (the slow events medians hide);
 *   - BM_ConsoleLock: `iot-cloud lock` from its start to the answer printed (beside the exit,
 *     "to_exit_ms": Paho's shutdown sleeps) and how much it adds to the box's round trip;
 *   - BM_ThousandCommands: 1,000 commands back to back and what the box grew by.
 */
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

#include "box_bench.h"
#include "cloud/cmd_record.h"
#include "console_decode.h"
#include "support/mqtt_probe.h"
#include "support/namespace.h"
#include "support/proc_figures.h"

namespace {

cloud_test::BoxBench *g_bench = nullptr;
cloud_test::Child *g_bare = nullptr;
double g_pty_echo_s = 0;
double g_self_s[2] = {0, 0};      /* [0] spaced, [1] back to back */
double g_bare_s[2] = {0, 0};
double g_command_s[2] = {0, 0};

cloud_test::BoxBench *bench() {
    if (!g_bench) {
        g_bench = new cloud_test::BoxBench("", true); /* booted as the demo boots it */
        cloud::TelemetryFields f;
        if (g_bench->ok() && !g_bench->next_telemetry(&f, 90)) fprintf(stderr, "bench: the box sent no telemetry\n");
    }
    return g_bench->ok() ? g_bench : nullptr;
}

const std::string kDevice = std::string("cv/ebike/devices/") + cloud_test::BoxBench::kImei;

/* One motor-lock command to the box through the probe; seconds, or -1. */
double command_round_trip(bench::MqttProbe &probe, uint32_t n) {
    cloud::CmdHead h;
    h.message_no = 0x5A000000u + n;
    h.target = 1;
    h.cmd_id = cloud::kCmdMotorLock;
    const uint8_t body[2] = {uint8_t(n & 1), 0};
    uint8_t rec[64];
    size_t len = cloud::write_cmd_record(h, body, sizeof body, rec, sizeof rec);
    std::string id = std::to_string(n % 100000);
    std::string answer;
    double s = probe.round_trip(kDevice + "/cmd/request/" + id, console::to_hex(rec, len),
                                kDevice + "/cmd/response/" + id, 10000, &answer);
    std::vector<uint8_t> ans;
    if (s < 0 || !console::from_hex(answer, &ans) || cloud::read_cmd_head(ans.data(), ans.size()).message_no != h.message_no)
        return -1;
    return s;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = size_t(q * double(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}
double median(const std::vector<double> &v) { return quantile(v, 0.5); }

/* Every round of every repetition of a benchmark, for the p99 and the maximum. */
std::vector<double> &rounds_of(const std::string &name) {
    static std::map<std::string, std::vector<double>> all;
    return all[name];
}

void BM_PtyEcho(benchmark::State &state) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    char name[128];
    if (master < 0 || grantpt(master) || unlockpt(master) || ptsname_r(master, name, sizeof name)) {
        state.SkipWithError("no pty");
        return;
    }
    int slave = open(name, O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    std::thread echo([slave] {
        uint8_t buf[64];
        for (;;) {
            ssize_t n = read(slave, buf, sizeof buf);
            if (n <= 0 || buf[0] == 0xFF) break;
            if (write(slave, buf, size_t(n)) != n) break;
        }
    });
    const uint8_t query[10] = {0x02, 0x03, 0x06, 0x1c, 0xf4, 0x00, 0x00, 0x72, 0x66, 0x03};
    std::vector<double> all;
    for (auto _ : state) {
        double t0 = bench::monotonic_seconds();
        if (write(master, query, sizeof query) != ssize_t(sizeof query)) break;
        uint8_t in[16];
        size_t got = 0;
        while (got < sizeof query) {
            ssize_t n = read(master, in + got, sizeof in - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        double s = bench::monotonic_seconds() - t0;
        state.SetIterationTime(s);
        all.push_back(s);
    }
    uint8_t stop = 0xFF;
    (void)!write(master, &stop, 1);
    echo.join();
    close(slave);
    close(master);
    g_pty_echo_s = median(all);
    state.counters["median_ms"] = g_pty_echo_s * 1e3;
}
BENCHMARK(BM_PtyEcho)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);

/* Publishes through the probe state.range(0) ms apart; fn returns one round trip (s) or -1. */
template <class Fn>
std::vector<double> timed_rounds(benchmark::State &state, const char *kind, Fn fn) {
    std::vector<double> all;
    uint32_t n = 0;
    for (auto _ : state) {
        double s = fn(++n);
        if (s < 0) {
            state.SkipWithError("no answer");
            break;
        }
        state.SetIterationTime(s);
        all.push_back(s);
        state.PauseTiming();
        if (state.range(0) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
        state.ResumeTiming();
    }
    state.counters["median_ms"] = median(all) * 1e3;
    std::vector<double> &every = rounds_of(std::string(kind) + "/" + std::to_string(state.range(0)));
    every.insert(every.end(), all.begin(), all.end());
    state.counters["p99_ms"] = quantile(every, 0.99) * 1e3;
    state.counters["max_ms"] = quantile(every, 1.0) * 1e3;
    state.counters["rounds"] = double(every.size());
    return all;
}

void BM_SelfRoundTrip(benchmark::State &state) {
    cloud_test::BoxBench *b = bench();
    bench::MqttProbe probe;
    if (!b || !probe.connect(b->broker().port(), "bench/self/+")) {
        state.SkipWithError("bench box did not start");
        return;
    }
    std::vector<double> all = timed_rounds(state, "self", [&](uint32_t n) {
        std::string topic = "bench/self/" + std::to_string(n);
        return probe.round_trip(topic, "0102030405", topic, 5000);
    });
    g_self_s[state.range(0) ? 0 : 1] = median(all);
}
BENCHMARK(BM_SelfRoundTrip)->Arg(200)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100)->Repetitions(3)->DisplayAggregatesOnly(true);

void BM_BareRoundTrip(benchmark::State &state) {
    cloud_test::BoxBench *b = bench();
    if (!b) {
        state.SkipWithError("bench box did not start");
        return;
    }
    if (!g_bare) {
        g_bare = new cloud_test::Child;
        g_bare->start({cloud_test::built("bench/iot-bench-bare-client"), "127.0.0.1", std::to_string(b->broker().port())},
                      b->root()("/.bare-client.log"));
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    bench::MqttProbe probe;
    if (!probe.connect(b->broker().port(), "bench/bare/response")) {
        state.SkipWithError("probe cannot connect");
        return;
    }
    std::vector<double> all = timed_rounds(state, "bare", [&](uint32_t n) {
        return probe.round_trip("bench/bare/request/" + std::to_string(n), "0102030405", "bench/bare/response", 5000);
    });
    g_bare_s[state.range(0) ? 0 : 1] = median(all);
}
BENCHMARK(BM_BareRoundTrip)->Arg(200)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100)->Repetitions(3)->DisplayAggregatesOnly(true);

void BM_CommandRoundTrip(benchmark::State &state) {
    cloud_test::BoxBench *b = bench();
    bench::MqttProbe probe;
    if (!b || !probe.connect(b->broker().port(), kDevice + "/cmd/response/+")) {
        state.SkipWithError("bench box did not start");
        return;
    }
    std::vector<double> all = timed_rounds(state, "command", [&](uint32_t n) { return command_round_trip(probe, n); });
    double med = median(all);
    g_command_s[state.range(0) ? 0 : 1] = med;
    const int k = state.range(0) ? 0 : 1;
    if (g_self_s[k] > 0) state.counters["vs_floor"] = med / (g_self_s[k] + g_pty_echo_s);
    if (g_bare_s[k] > 0) state.counters["vs_bare"] = med / (g_bare_s[k] + g_pty_echo_s);
}
BENCHMARK(BM_CommandRoundTrip)->Arg(200)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100)->Repetitions(3)->DisplayAggregatesOnly(true);

void BM_ConsoleLock(benchmark::State &state) {
    cloud_test::BoxBench *b = bench();
    if (!b) {
        state.SkipWithError("bench box did not start");
        return;
    }
    std::string console = cloud_test::built("tools/cloud/iot-cloud");
    std::string port = std::to_string(b->broker().port());
    std::vector<double> answered, exited;
    for (auto _ : state) {
        int out[2];
        if (pipe(out) != 0) break;
        double t0 = bench::monotonic_seconds();
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(out[1], 1);
            dup2(null, 2);
            execl(console.c_str(), console.c_str(), "--port", port.c_str(), "--imei", cloud_test::BoxBench::kImei, "lock",
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') {
        }
        double s = bench::monotonic_seconds() - t0;
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        exited.push_back(bench::monotonic_seconds() - t0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("iot-cloud lock failed");
            break;
        }
        state.SetIterationTime(s);
        answered.push_back(s);
    }
    state.counters["median_ms"] = median(answered) * 1e3;
    state.counters["to_exit_ms"] = median(exited) * 1e3;
    if (g_command_s[0] > 0) state.counters["beyond_box_ms"] = (median(answered) - g_command_s[0]) * 1e3;
}
BENCHMARK(BM_ConsoleLock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ThousandCommands(benchmark::State &state) {
    cloud_test::BoxBench *b = bench();
    pid_t box = b ? bench::first_child(b->launcher_pid()) : 0;
    bench::MqttProbe probe;
    if (box <= 0 || !probe.connect(b->broker().port(), kDevice + "/cmd/response/+")) {
        state.SkipWithError("no box process");
        return;
    }
    for (auto _ : state) {
        for (uint32_t n = 1; n <= 20; ++n) command_round_trip(probe, 50000 + n); /* warm */
        bench::ProcFigures before = bench::proc_figures(box);
        int failed = 0;
        for (uint32_t n = 1; n <= 1000; ++n) failed += command_round_trip(probe, 60000 + n) < 0;
        bench::ProcFigures after = bench::proc_figures(box);
        state.counters["failed"] = failed;
        /* Everything the box did for them, every thread (the idle share of the ~1 s is some 0.1 %). */
        state.counters["cpu_per_command_us"] = (after.cpu_s - before.cpu_s) * 1e6 / 1000.0;
        state.counters["rss_growth_kib"] = double(after.rss_kib - before.rss_kib);
        state.counters["anon_growth_kib"] = double(after.anon_kib - before.anon_kib);
        state.counters["thread_growth"] = after.threads - before.threads;
        state.counters["fd_growth"] = after.descriptors - before.descriptors;
    }
}
BENCHMARK(BM_ThousandCommands)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    iot_test::enter_private_namespaces();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    delete g_bare;
    delete g_bench;
    return 0;
}
