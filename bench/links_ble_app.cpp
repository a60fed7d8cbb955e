/*
 * A phone-app command round trip beside a bare pseudo-terminal round trip.
 *
 * BM_AppCommandRoundTrip: the simulated app asks the box for its version (0xf418); the frame
 * goes through the simulated BLE chip over the pty to the box's BLE receive and handler
 * threads, the box answers in an "AT>" package, the chip unwraps it and the app matches it.
 * BM_BarePtyRoundTrip: the same 10-byte frame written into a pty and echoed back by a thread
 * on the other end, which is the floor under the first figure.
 */
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "links/ble_link.h"
#include "links/frame.h"
#include "links/link_api.h"
#include "box/device_table.h"
#include "sim/ble/ble_chip.h"
#include "sim/ble/phone_app.h"
#include "sim/world/pty_port.h"
#include "sim/world/world.h"

namespace {

const std::string &bench_root() {
    static const std::string root = [] {
        char tmpl[] = "/tmp/iot-bench-ble-XXXXXX";
        const char *r = mkdtemp(tmpl);
        std::string s = r ? r : "";
        if (r) {
            setenv("IOT_ROOT", r, 1);
            sim::World::create_tree(r);
            static std::string to_remove = s;
            atexit([] {
                std::string cmd = "rm -rf '" + to_remove + "'";
                if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", to_remove.c_str());
            });
        }
        return s;
    }();
    return root;
}

struct AppBench {
    sim::BleChip chip;
    sim::PhoneApp app;
    bool ok = false;
};

AppBench *app_bench() {
    static AppBench *b = [] {
        auto *a = new AppBench;
        if (bench_root().empty() || !a->chip.start(bench_root()) || !a->app.start(bench_root())) return a;
        dev_opencpu_register(&dev_opencpu);
        opencpu_bluetooth_recv_register(dev_bluetooth_recv_handler);
        a->ok = init_mcu_usart() == 1;
        ble_read_thread_destroy(); /* no polling in the way */
        return a;
    }();
    return b;
}

std::vector<uint8_t> version_query() {
    std::vector<uint8_t> f(FRAME_OVERHEAD);
    links::frame_build(f.data(), f.size(), NODE_BOX, NODE_APP, 0xf418, nullptr, 0);
    return f;
}

void BM_AppCommandRoundTrip(benchmark::State &state) {
    AppBench *b = app_bench();
    if (!b->ok) {
        state.SkipWithError("no BLE bench");
        return;
    }
    const std::vector<uint8_t> q = version_query();
    int64_t failed = 0;
    for (auto _ : state) {
        if (!b->app.request(q, 0xf418, 3000)) ++failed;
        state.PauseTiming();
        b->app.clear();
        b->chip.clear();
        state.ResumeTiming();
    }
    state.counters["failed"] = double(failed);
}
BENCHMARK(BM_AppCommandRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BarePtyRoundTrip(benchmark::State &state) {
    if (bench_root().empty()) {
        state.SkipWithError("no root");
        return;
    }
    sim::PtyPort port;
    if (!port.open(bench_root(), "/dev/ttyBENCH")) {
        state.SkipWithError("no pty");
        return;
    }
    int far = open((bench_root() + "/dev/ttyBENCH").c_str(), O_RDWR | O_NOCTTY);
    std::atomic<bool> running{true};
    std::thread echo([&] {
        uint8_t buf[64];
        while (running) {
            pollfd p{far, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            ssize_t n = read(far, buf, sizeof buf);
            if (n > 0 && write(far, buf, size_t(n)) != n) break;
        }
    });
    const std::vector<uint8_t> q = version_query();
    uint8_t in[64];
    for (auto _ : state) {
        port.write(q.data(), q.size());
        size_t got = 0;
        while (got < q.size()) {
            int n = port.read(in, sizeof in, 1000);
            if (n <= 0) break;
            got += size_t(n);
        }
    }
    running = false;
    echo.join();
    close(far);
    port.close();
}
BENCHMARK(BM_BarePtyRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
