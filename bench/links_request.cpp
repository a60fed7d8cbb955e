/*
 * Round trip of one request through the GD32 request slot against the in-process simulated
 * bike over a pseudo-terminal: the box writes a 10-byte identity query, the bike answers, the
 * box's receive and handler threads assemble, validate and deliver it. Argument: the bike's
 * byte pacing (0 = as fast as the pty goes, 38400 = the wire's byte time). Beside it, paced:
 * "wire_ms", the wire time of the bytes exchanged (query and answer, ten bit times each), and
 * "answer_wire_ms", that of the answer alone (the simulated bike takes the query after its
 * wire time and paces what it sends).
 */
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "box/device_table.h"
#include "links/frame.h"
#include "links/gd32_table.h"
#include "links/link_api.h"
#include "sim/bike/bike_sim.h"
#include "sim/world/world.h"

namespace {

/* The sandbox root, removed when the benchmark ends, however it ends its run. */
std::string g_root;
void remove_root() {
    std::error_code ec;
    if (!g_root.empty()) std::filesystem::remove_all(g_root, ec);
}

sim::BikeSim *bench_bike() {
    static sim::BikeSim *bike = [] {
        char tmpl[] = "/tmp/iot-bench-links-XXXXXX";
        const char *root = mkdtemp(tmpl);
        if (!root) return static_cast<sim::BikeSim *>(nullptr);
        g_root = root;
        std::atexit(remove_root);
        setenv("IOT_ROOT", root, 1);
        sim::World::create_tree(root);
        auto *b = new sim::BikeSim;
        if (!b->start(root)) return static_cast<sim::BikeSim *>(nullptr);
        b->control_line("set display.period_ms 600000"); /* no broadcasts in the way */
        b->control_line("record off");
        dev_opencpu_register(&dev_opencpu);
        dev_GD32_recv_register(dev_GD32_recv_handler);
        init_lock_usart();
        com_uart_read_thread_destroy();
        return b;
    }();
    return bike;
}

void BM_Gd32RequestRoundTrip(benchmark::State &state) {
    sim::BikeSim *bike = bench_bike();
    if (!bike) {
        state.SkipWithError("no simulated bike");
        return;
    }
    bike->control_line("pace " + std::to_string(state.range(0)));
    uint8_t query[FRAME_OVERHEAD];
    links::frame_build(query, sizeof query, NODE_DISPLAY, NODE_BOX, 0xf41c, nullptr, 0); /* display branch */
    uint8_t answer[256];
    int64_t failed = 0;
    int answer_len = 0;
    for (auto _ : state) {
        int n = request_lock_com(query, sizeof query, 2, answer);
        if (n <= 0) ++failed;
        else answer_len = n;
    }
    state.counters["failed"] = double(failed);
    if (state.range(0) > 0) {
        const double byte_ms = 10.0 * 1e3 / double(state.range(0));
        state.counters["wire_ms"] = double(sizeof query + size_t(answer_len)) * byte_ms;
        state.counters["answer_wire_ms"] = double(answer_len) * byte_ms;
    }
    bike->control_line("pace 0");
}
BENCHMARK(BM_Gd32RequestRoundTrip)->Arg(0)->Arg(38400)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
