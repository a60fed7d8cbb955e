/*
 * Shared bench of the cellular tests: one sandbox root and one simulated modem for the whole
 * test binary (the module library keeps its platform clients for the life of the process, as
 * on the box), the working directory at the root so "iot/conf/iot.ini" resolves, and a clock
 * seam whose sleeps return at once. Every test starts from a freshly reset modem, the default
 * configuration and a reset LTE manager. Tests that need a fresh process (service down, the
 * once-only profile check, reboots) run as death tests, which re-execute the binary.
 */
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "sim/modem/modem.h"

namespace cell_test {

sim::Modem &modem();
const std::string &root();
/* One control line for the modem peer ("reg none", "drop", ...); returns the answer. */
std::string ctl(const std::string &line);
/* Restarts the modem's DMS service: down until the library has released its client, then up.
 * The next identity read sets the client up again and reads the modem anew. */
void restart_dms();
/* Stops the simulated world and starts it again (a new modem process, as after a restart of
 * the simulator): every connection of the library to it ends. */
bool restart_world();
/* Stops the simulated modem (no simulator from now on in this process). */
void stop_modem();
/* Polls cond every 10 ms for up to timeout_ms of real time. The bound only catches what never
 * happens: a sanitized or emulated run on two cores takes many times a native one. */
bool wait_for(const std::function<bool()> &cond, int timeout_ms = 20000);
/* Waits until the module API reports profile 1 idle (a stop's event arrived). */
bool wait_call_idle();
/* Number of logged AT commands / service requests beginning with prefix. */
int at_count(const std::string &prefix);
int qmi_count(const std::string &prefix);
/* Rewrites iot.ini with the default bench configuration plus extra lines and reloads it. */
void set_config(const std::string &extra_lines);
/* Sandbox file content ("" when missing). */
std::string read_file(const std::string &device_path);

class CellTest : public ::testing::Test {
protected:
    void SetUp() override;
};

/* While held, sleeps on threads other than the calling one block (a delayed reboot waits until
 * the test has checked what led to it); releasing lets them run. */
void hold_other_threads(bool hold);
/* Releases held threads and waits for the process to end (a reboot exits); exits 2 otherwise. */
[[noreturn]] void release_and_wait_for_exit();

/* Fresh-process tests exit with this code when their checks passed. */
constexpr int kChildOk = 7;
/* Ends a fresh-process test at once (root removed, no destructors racing platform threads). */
[[noreturn]] void child_exit(bool ok);

} // namespace cell_test
