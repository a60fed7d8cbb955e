/*
 * Helpers of the update end-to-end suites: waiting for a condition on the bench, running a
 * command or the cloud console against the bench broker, and telling that the booted box is online.
 */
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "box_bench.h"
#include "cloud/cmd_record.h"
#include "support/programs.h"

namespace e2e {

inline bool wait_for(const std::function<bool()> &cond, int timeout_s) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return cond();
}

/* Runs a shell command; its exit code, and its output (both streams) in *out. */
inline int run(const std::string &command, std::string *out) {
    const std::string cmd = command + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    out->clear();
    while (fgets(buf, sizeof buf, p)) *out += buf;
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* Runs the cloud console for the bench's box (under the emulator in a cross build). */
inline int cloud(const std::string &args, std::string *out) {
    return run(iot_test::program_command(IOT_CLOUD) + " --imei " + cloud_test::BoxBench::kImei + " " + args, out);
}

/* The box is up when its telemetry flows and it answers a command (so its request topics
 * are subscribed and an update request is not lost). */
inline bool box_online(cloud_test::BoxBench &bench, int timeout_s) {
    bench.drop_clients(); /* a fresh cloud-side client: nothing queued from before a restart */
    cloud::TelemetryFields f;
    std::vector<uint8_t> echo;
    return bench.next_telemetry(&f, timeout_s) && bench.command(cloud::kCmdDiagnosis, {0x0A, 0x0B}, &echo, 30);
}

} // namespace e2e
