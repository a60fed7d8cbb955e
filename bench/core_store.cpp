/*
 * Cost of the configuration store and of logging: an INI lookup and an INI update on a
 * twenty-key file, and one mlog message to the hour file. Runs in a temporary sandbox root
 * (removed at the end) that is also the working directory.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/config.h"
#include "core/ini.h"
#include "core/log.h"
#include "sim/world/world.h"

namespace {

std::string g_root;

void make_root() {
    char tmpl[] = "/tmp/iot-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    g_root = tmpl;
    if (!sim::World::create_tree(g_root))
        abort();
    setenv("IOT_ROOT", g_root.c_str(), 1);
    if (chdir(g_root.c_str()) != 0)
        abort();
    std::string ini = "[IotCfg]\n";
    for (int i = 0; i < 19; ++i)
        ini += "Key" + std::to_string(i) + "=" + std::to_string(i * 100) + "\n";
    ini += "WorkingMode=1 ; in service\n";
    FILE *f = fopen("iot/conf/iot.ini", "w");
    fputs(ini.c_str(), f);
    fclose(f);
    if (!init_iotconfig())
        abort();
}

void BM_IniLookupLastKey(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(get_workingMode());
}
BENCHMARK(BM_IniLookupLastKey);

void BM_IniLookupMissingKey(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(get_sleep_interval());
}
BENCHMARK(BM_IniLookupMissingKey);

void BM_IniUpdate(benchmark::State &state) {
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(set_gps_interval(10 + (n++ & 1)));
}
BENCHMARK(BM_IniUpdate)->Unit(benchmark::kMicrosecond);

void BM_MlogFileMessage(benchmark::State &state) {
    mLogInit(2, IOT_LOG_FILE);
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(mlog(2, "%d/%s bench message %d\n", __LINE__, __func__, n++));
    mLogInit(0, IOT_LOG_CONSOLE);
}
BENCHMARK(BM_MlogFileMessage)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    make_root();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (chdir("/") != 0)
        return 1;
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    return 0;
}
