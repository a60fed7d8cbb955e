/*
 * Round trips to the simulated modem: one AT exchange on the pty (echo on and off) and one
 * module-API request over the platform-service socket. Runs in a private sandbox root.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "cellular/identity.h"
#include "lib/zt_common_api/zt_common_api.h"
#include "sim/world/world.h"

namespace {

struct Bench {
    std::string root;
    std::unique_ptr<sim::World> world;
    Bench() {
        char tmpl[] = "/tmp/iot-bench-cell-XXXXXX";
        root = mkdtemp(tmpl);
        sim::World::create_tree(root);
        setenv("IOT_ROOT", root.c_str(), 1);
        world = std::make_unique<sim::World>(root);
        world->start({"modem"});
    }
    ~Bench() {
        world->stop();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

Bench &bench() {
    static Bench b;
    return b;
}

void AtExchange(benchmark::State &state, const char *echo) {
    bench().world->control(std::string("modem echo ") + echo);
    for (auto _ : state) {
        char buf[128] = {};
        benchmark::DoNotOptimize(exec_at("AT+CSQ\r\n", buf, sizeof buf));
    }
}
BENCHMARK_CAPTURE(AtExchange, echo_on, "on")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AtExchange, echo_off, "off")->Unit(benchmark::kMillisecond);

void ServingCellRequest(benchmark::State &state) {
    bench();
    for (auto _ : state) {
        zt_cellinfo_s_type cell{};
        benchmark::DoNotOptimize(ZT_NW_GetCurrCellInfo(&cell));
    }
}
BENCHMARK(ServingCellRequest)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
