/*
 * The display's HEX build (the largest image: 0x3C000 bytes) beside srec_cat doing the same
 * conversion: the HEX file srec_cat made from a random image, read back into a 0xFF-filled
 * binary of the window. Both are timed the same way, as a process from its start to its end
 * (the builder in a forked child, srec_cat started directly, no shell between), so each pays
 * one process start; "hex_bytes" (printed as a rate) is the HEX text read per second. Beside
 * them the build as an update job runs it, its one-second pause included.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

extern "C" char **environ;

/* Waits for a started process: true when it exited with status 0. */
bool ended_well(pid_t pid) {
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/* The builder in a forked child, its console lines to /dev/null; pause: the one-second pause
 * as a job has it. */
bool build_in_child(bool pause) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        if (!pause)
            iot_clock_set_seam(&kNoPause);
        _exit(OnOpenDisplayFirmwareButtonClick() == 1 ? 0 : 1);
    }
    return ended_well(pid);
}

void build(benchmark::State &state, bool pause) {
    HexFixture &f = fixture();
    if (!f.ok) {
        state.SkipWithError("srec_cat (package srecord) is needed to make the HEX file");
        return;
    }
    for (auto _ : state)
        if (!build_in_child(pause)) {
            state.SkipWithError("the build failed");
            break;
        }
    state.counters["hex_bytes"] = benchmark::Counter(double(f.hex_size), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BoxHexBuild(benchmark::State &state) { build(state, false); }
BENCHMARK(BM_BoxHexBuild)->Unit(benchmark::kMillisecond)->UseRealTime(); /* its work is in a child */

void BM_BoxHexBuildAsAJobRunsIt(benchmark::State &state) { build(state, true); }
BENCHMARK(BM_BoxHexBuildAsAJobRunsIt)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SrecCatSameConversion(benchmark::State &state) {
    HexFixture &f = fixture();
    if (!f.ok) {
        state.SkipWithError("srec_cat (package srecord) is needed");
        return;
    }
    const std::string out = f.root + "/out.bin";
    std::vector<std::string> args{"srec_cat", f.hex, "-intel", "-fill", "0xFF", "0x08004000", "0x0803FFFC",
                                  "-offset", "-0x08004000", "-o", out, "-binary"};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "srec_cat", nullptr, nullptr, argv.data(), environ) != 0 || !ended_well(pid)) {
            state.SkipWithError("srec_cat failed");
            break;
        }
    }
    state.counters["hex_bytes"] = benchmark::Counter(double(f.hex_size), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SrecCatSameConversion)->Unit(benchmark::kMillisecond)->UseRealTime(); /* its work is in a child */

} // namespace

BENCHMARK_MAIN();
