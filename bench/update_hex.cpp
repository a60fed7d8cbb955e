/*
 * The display's HEX build (the largest image: 0x3C000 bytes) beside srec_cat doing the same
 * conversion: the HEX file srec_cat made from a random image, read back into a 0xFF-filled
 * binary of the window. Both are timed per conversion; "hex_bytes" (printed as a rate) is the
 * HEX text read per second. srec_cat's time includes starting its process, which is what a
 * script that shells out to it pays too.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/os/iot_os.h"
#include "update/firmware_images.h"

namespace {

/* A sandbox root below /tmp with the display's HEX file, removed at exit. */
struct HexFixture {
    std::string root, hex;
    size_t hex_size = 0;
    bool ok = false;
    HexFixture() {
        char tmpl[] = "/tmp/iot-bench-hex-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        root = tmpl;
        setenv("IOT_ROOT", root.c_str(), 1);
        for (const char *d : {"/iot", "/iot/conf"}) mkdir((root + d).c_str(), 0755);
        std::vector<char> img(DISPLAY_IMAGE_SIZE - 4);
        std::mt19937 rng(42);
        for (auto &b : img) b = char(rng());
        std::ofstream(root + "/img.bin", std::ios::binary).write(img.data(), std::streamsize(img.size()));
        hex = root + "/iot/conf/LD35_CAN.hex";
        std::string cmd = "srec_cat " + root + "/img.bin -binary -offset 0x08004000 -o " + hex + " -intel 2>/dev/null";
        ok = system(cmd.c_str()) == 0;
        struct stat st;
        if (ok && stat(hex.c_str(), &st) == 0) hex_size = size_t(st.st_size);
    }
    ~HexFixture() {
        if (!root.empty()) {
            std::string cmd = "rm -rf '" + root + "'";
            if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", root.c_str());
        }
    }
};

HexFixture &fixture() {
    static HexFixture f;
    return f;
}

const IotClockSeam kNoPause{nullptr, nullptr, [](uint32_t) {}}; /* the builder's one-second pause */

void BM_BoxHexBuild(benchmark::State &state) {
    HexFixture &f = fixture();
    if (!f.ok) {
        state.SkipWithError("srec_cat (package srecord) is needed to make the HEX file");
        return;
    }
    iot_clock_set_seam(&kNoPause);
    /* the builder's console lines go to /dev/null while it runs; the report keeps stdout */
    fflush(stdout);
    int saved = dup(1), null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    for (auto _ : state) benchmark::DoNotOptimize(OnOpenDisplayFirmwareButtonClick());
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
    iot_clock_set_seam(nullptr);
    state.counters["hex_bytes"] = benchmark::Counter(double(f.hex_size), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BoxHexBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SrecCatSameConversion(benchmark::State &state) {
    HexFixture &f = fixture();
    if (!f.ok) {
        state.SkipWithError("srec_cat (package srecord) is needed");
        return;
    }
    const std::string cmd = "srec_cat " + f.hex + " -intel -fill 0xFF 0x08004000 0x0803FFFC -offset -0x08004000 -o " +
                            f.root + "/out.bin -binary 2>/dev/null";
    for (auto _ : state)
        if (system(cmd.c_str()) != 0) state.SkipWithError("srec_cat failed");
    state.counters["hex_bytes"] = benchmark::Counter(double(f.hex_size), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SrecCatSameConversion)->Unit(benchmark::kMillisecond)->UseRealTime(); /* its work is in a child */

} // namespace

BENCHMARK_MAIN();
