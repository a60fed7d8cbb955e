// The cloud link on the bench: the real box (launcher + library) with mosquitto, the simulated
// bike (answering at once) and modem, all in a private network namespace.
//   - command round trip: console publish of a motor lock to the answer received, beside a
//     bare publish-to-subscriber round trip through the same broker;
//   - the box's resident memory and CPU while idle with the bike polling (from /proc), beside
//     a bare Paho client that only holds a session.
#include <benchmark/benchmark.h>

#include <MQTTAsync.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "box_bench.h"
#include "cloud/cmd_record.h"
#include "console_client.h"
#include "support/namespace.h"

namespace {

cloud_test::BoxBench *g_bench = nullptr;
std::string g_self;

cloud_test::BoxBench *bench() {
    if (!g_bench) {
        g_bench = new cloud_test::BoxBench();
        cloud::TelemetryFields f;
        if (g_bench->ok() && !g_bench->next_telemetry(&f, 90))
            fprintf(stderr, "bench: the box sent no telemetry\n");
    }
    return g_bench->ok() ? g_bench : nullptr;
}

void BM_CommandRoundTrip(benchmark::State &state) {
    cloud_test::BoxBench *b = bench();
    if (!b) {
        state.SkipWithError("bench box did not start");
        return;
    }
    uint8_t lock = 1;
    for (auto _ : state) {
        std::vector<uint8_t> body;
        if (!b->command(cloud::kCmdMotorLock, {lock, 0}, &body, 10) || body.empty() || body[0] != 1) {
            state.SkipWithError("motor lock not answered");
            return;
        }
        lock ^= 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommandRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_BarePublishRoundTrip(benchmark::State &state) {
    if (!bench()) {
        state.SkipWithError("bench box did not start");
        return;
    }
    console::Client pub, sub;
    std::string err;
    console::BrokerOptions o;
    if (!pub.connect(o, &err) || !sub.connect(o, &err) || !sub.subscribe("bench/echo")) {
        state.SkipWithError(err.c_str());
        return;
    }
    for (auto _ : state) {
        pub.publish("bench/echo", "0102030405");
        console::Message m;
        if (!sub.receive(&m, 5000)) {
            state.SkipWithError("message lost");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BarePublishRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(200);

struct ProcUsage {
    long rss_kib = 0;
    double cpu_s = 0;
};

ProcUsage usage_of(pid_t pid) {
    ProcUsage u;
    std::ifstream st("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(st, line))
        if (line.rfind("VmRSS:", 0) == 0)
            u.rss_kib = std::stol(line.substr(6));
    std::ifstream sf("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(sf)), std::istreambuf_iterator<char>());
    size_t p = stat.rfind(')');
    if (p != std::string::npos) {
        std::istringstream in(stat.substr(p + 2));
        std::string field;
        unsigned long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && in >> field; ++i) {
            if (i == 14)
                utime = std::stoul(field);
            if (i == 15)
                stime = std::stoul(field);
        }
        u.cpu_s = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    return u;
}

/* The library's process: the launcher's child. */
pid_t box_pid(pid_t launcher) {
    std::ifstream f("/proc/" + std::to_string(launcher) + "/task/" + std::to_string(launcher) + "/children");
    pid_t child = 0;
    f >> child;
    return child;
}

void report_idle(benchmark::State &state, pid_t pid) {
    const double kWindow = 5.0;
    for (auto _ : state) {
        ProcUsage a = usage_of(pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(kWindow));
        ProcUsage b = usage_of(pid);
        state.counters["rss_kib"] = double(b.rss_kib);
        state.counters["cpu_percent"] = 100.0 * (b.cpu_s - a.cpu_s) / kWindow;
    }
}

void BM_BoxIdle(benchmark::State &state) {
    cloud_test::BoxBench *b = bench();
    pid_t pid = b ? box_pid(b->launcher_pid()) : 0;
    if (pid <= 0) {
        state.SkipWithError("no box process");
        return;
    }
    report_idle(state, pid);
}
BENCHMARK(BM_BoxIdle)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_BarePahoSessionIdle(benchmark::State &state) {
    if (!bench()) {
        state.SkipWithError("bench box did not start");
        return;
    }
    cloud_test::Child bare;
    bare.start({g_self, "--bare-client"}, "/dev/null");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    report_idle(state, bare.pid());
}
BENCHMARK(BM_BarePahoSessionIdle)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

/* The comparison process: one Paho asynchronous client holding a session, nothing else. */
int bare_client() {
    MQTTAsync c = nullptr;
    MQTTAsync_create(&c, "tcp://127.0.0.1:1883", "bench-bare", MQTTCLIENT_PERSISTENCE_NONE, nullptr);
    MQTTAsync_connectOptions o = MQTTAsync_connectOptions_initializer;
    o.keepAliveInterval = 60;
    o.cleansession = 1;
    MQTTAsync_connect(c, &o);
    for (;;)
        pause();
}

} // namespace

int main(int argc, char **argv) {
    g_self = argv[0];
    if (argc > 1 && strcmp(argv[1], "--bare-client") == 0)
        return bare_client();
    iot_test::enter_private_namespaces();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    delete g_bench;
    return 0;
}
