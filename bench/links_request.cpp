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

#include <string>

#include "links/frame.h"
#include "links/link_api.h"
#include "support/bench_bike.h"

namespace {

using bench::bench_bike;

void BM_Gd32RequestRoundTrip(benchmark::State &state) {
    sim::BikeSim *bike = bench_bike();
    if (!bike) {
        state.SkipWithError("no simulated bike");
        return;
    }
    bike->control_line("record off");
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
