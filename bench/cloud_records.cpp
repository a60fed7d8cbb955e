// Telemetry records built and encoded per second: the record layout and its hex text, as the
// report thread does once per interval; beside it the decoder of the console and the extra record.
#include <benchmark/benchmark.h>

#include <cstring>

#include "cloud/extra_record.h"
#include "cloud/telemetry_record.h"
#include "core/utils.h"

namespace {

void BM_TelemetryEncode(benchmark::State &state) {
    cloud::TelemetryFields f;
    f.mcc = 460;
    f.cell_id = 301;
    f.speed = 215;
    uint8_t rec[1024];
    char text[1024];
    for (auto _ : state) {
        memset(rec, 0, sizeof rec);
        f.odo++;
        cloud::encode_telemetry(f, rec);
        int n = at_hex_to_chars(rec, int(cloud::kTelemetryLen), text, sizeof text);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["records/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TelemetryEncode);

void BM_TelemetryDecode(benchmark::State &state) {
    cloud::TelemetryFields f, back;
    uint8_t rec[cloud::kTelemetryLen];
    cloud::encode_telemetry(f, rec);
    for (auto _ : state)
        benchmark::DoNotOptimize(cloud::decode_telemetry(rec, sizeof rec, &back));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TelemetryDecode);

void BM_ExtraRecord(benchmark::State &state) {
    cloud::ExtraFields f;
    uint8_t rec[cloud::kExtraRecordLen];
    for (auto _ : state) {
        cloud::encode_extra(f, rec);
        benchmark::DoNotOptimize(rec[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExtraRecord);

} // namespace

BENCHMARK_MAIN();
