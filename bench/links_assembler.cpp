/*
 * Frames assembled and validated per second by the links' frame assembler, against a stream
 * of typical GD32-link traffic (poll answers of 11-16 bytes, a status broadcast, some noise).
 * The "lines_38400_baud" counter (printed as a rate) says how many 38400-baud lines (3840
 * bytes per second each) the assembler keeps up with.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "links/assembler.h"
#include "links/frame.h"

namespace {

std::vector<uint8_t> traffic(size_t frames) {
    std::mt19937 rng(7);
    std::vector<uint8_t> out;
    const uint16_t ids[] = {0x010d, 0x1002, 0x0117, 0xf507, 0xf505, 0xf107};
    for (size_t i = 0; i < frames; ++i) {
        uint8_t payload[8];
        size_t n = 1 + rng() % 6;
        for (size_t k = 0; k < n; ++k) payload[k] = uint8_t(rng());
        uint8_t f[32];
        size_t len = links::frame_build(f, sizeof f, NODE_BOX, NODE_MOTOR, ids[i % 6], payload, n);
        out.insert(out.end(), f, f + len);
        if (i % 10 == 0) out.insert(out.end(), {0x00, 0xFF, 0x55}); /* line noise */
    }
    return out;
}

void BM_AssembleAndValidate(benchmark::State &state) {
    const std::vector<uint8_t> in = traffic(1000);
    uint8_t buf[links::kGd32Sizing.capacity];
    links::FrameAssembler a(links::kGd32Sizing, buf);
    int64_t frames = 0;
    for (auto _ : state) {
        for (uint8_t b : in)
            if (a.feed(b) == links::FrameAssembler::Step::complete &&
                links::frame_check(a.buffer(), a.length()) == links::FrameCheck::ok)
                ++frames;
    }
    benchmark::DoNotOptimize(frames);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["lines_38400_baud"] =
        benchmark::Counter(double(state.iterations()) * double(in.size()) / 3840.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AssembleAndValidate);

void BM_Crc16(benchmark::State &state) {
    std::vector<uint8_t> data(size_t(state.range(0)), 0x5A);
    for (auto _ : state) benchmark::DoNotOptimize(crc16_ccitt(data.data(), uint32_t(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc16)->Arg(6)->Arg(54)->Arg(2090);

} // namespace

BENCHMARK_MAIN();
