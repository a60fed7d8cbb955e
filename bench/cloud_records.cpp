// A telemetry record as the box makes it, from the pass of the report clock that decides to
// report to the record's arrival at a subscriber (BM_RecordFromClockToPublish): the MQTT
// session runs in-process against mosquitto and the simulated modem (no position fix, so the
// record carries the serving cell), the console lines go to the block console (into
// /dev/null). "thread_cpu_us" is the CPU of the reporting thread itself, "process_cpu_us" that
// of the whole process (Paho's threads and the subscriber's receipt included) beside
// "bare_publish_cpu_us", a bare client publishing the same text to itself measured the same
// way; "clock_to_publish_us" is the time until a subscriber on the same broker has the record.
// Beside it the encoding alone, the decoder of the console and the extra record.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "bench_peers.h"
#include "cloud/extra_record.h"
#include "cloud/mqtt_session.h"
#include "cloud/telemetry_record.h"
#include "cloud/telemetry_report.h"
#include "core/config.h"
#include "core/utils.h"
#include "platform/host/os/iot_console.h"
#include "session_bench.h"
#include "support/mqtt_probe.h"
#include "support/report_to_fd.h"
#include "support/namespace.h"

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

double cpu_s(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
double thread_cpu_s() { return cpu_s(CLOCK_THREAD_CPUTIME_ID); }
double process_cpu_s() { return cpu_s(CLOCK_PROCESS_CPUTIME_ID); }

void BM_RecordFromClockToPublish(benchmark::State &state) {
    cloud_test::SessionBench bench("WorkingMode=1\n");
    cloud_test::Broker broker(bench.root().path());
    if (!bench.ready() || !broker.start()) {
        state.SkipWithError("the simulated modem's data call or mosquitto did not come up");
        return;
    }
    bool healthy = false;
    for (int pass = 0; pass < 120 && !healthy; ++pass) {
        healthy = check_mqqt_connected() == 0 && get_mqqt_connected() == 1 && get_mqtt_subscribel() == 1;
        if (!healthy && !cloud::session_wait_settled(60000)) break;
    }
    bench::MqttProbe probe;
    const std::string topic = "cv/ebike/devices/866123456789012/common/data/";
    if (!healthy || !probe.connect(broker.port(), topic)) {
        state.SkipWithError("no MQTT session");
        return;
    }
    set_mqtt_report_interval(1); /* every pass of the clock reports */
    std::vector<double> wall, cpu, process;
    std::string payload;
    for (auto _ : state) {
        probe.expect(topic);
        double t0 = bench::monotonic_seconds(), c0 = thread_cpu_s(), p0 = process_cpu_s();
        int sent = check_loop();
        double c1 = thread_cpu_s();
        double at = probe.arrival(5000, &payload);
        if (sent != 1 || at < 0) {
            state.SkipWithError("the record did not arrive");
            break;
        }
        process.push_back(process_cpu_s() - p0);
        state.SetIterationTime(at - t0);
        wall.push_back(at - t0);
        cpu.push_back(c1 - c0);
    }
    free_mqtt();
    /* The anchor: a bare Paho client publishing the same text to itself, the least a record
     * can cost, measured the same way (the whole process, the subscriber's receipt included). */
    std::vector<double> bare;
    for (int i = 0; i < 200 && !payload.empty(); ++i) {
        double p0 = process_cpu_s();
        if (probe.round_trip(topic, payload, topic, 5000) < 0)
            break;
        bare.push_back(process_cpu_s() - p0);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    };
    state.counters["clock_to_publish_us"] = median(wall) * 1e6;
    state.counters["thread_cpu_us"] = median(cpu) * 1e6;
    state.counters["process_cpu_us"] = median(process) * 1e6;
    state.counters["bare_publish_cpu_us"] = median(bare) * 1e6;
}
BENCHMARK(BM_RecordFromClockToPublish)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

/* The records' console lines go to the block console on /dev/null, as the box's go to its
 * console; the report keeps the original standard output. */
int main(int argc, char **argv) {
    iot_test::enter_private_namespaces();
    const int report_fd = dup(1);
    int null = open("/dev/null", O_WRONLY);
    if (report_fd < 0 || null < 0 || dup2(null, 1) < 0) return 1;
    iot_console_blocks();
    return bench::run_reporting_to(report_fd, argc, argv);
}
