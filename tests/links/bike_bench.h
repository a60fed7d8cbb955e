/*
 * The test bench of the bike links: one sandbox root for the whole binary with the simulated
 * bike on ttyHSL1, the simulated BLE chip and phone app on ttyHSL2 and the simulated factory tester on
 * ttyHSL3, the library's device table registered and the three links started. The GD32 and
 * BLE polling threads are stopped: tests send poll frames themselves (gd32_poll_send) and step
 * check_sys_status and communication_with_ble directly.
 */
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "links/bike_state.h"
#include "sim/bike/bike_sim.h"
#include "sim/factory/factory_tester.h"
#include "sim/ble/ble_chip.h"
#include "sim/ble/phone_app.h"

namespace links_test {

struct Bench {
    sim::BikeSim bike;
    sim::BleChip ble;
    sim::PhoneApp app;
    sim::FactoryTester dealer;
};

/* The bench (started on first use, stopped at exit). */
Bench &bench();
/* Back to the bike's defaults: on, no faults, all nodes answering, nothing recorded; update
 * and test mode flags as the links expect them for the bench (OTA off, test mode on). */
void reset_bench();
/* Silences the display's broadcasts and waits until none is in flight. */
void quiet_display();
/* Sends the whole poll table, each frame after the answer to the one before has been read. */
void poll_cycle();
/* Waits (polling every 10 ms) up to ms for pred. The bound only catches what never happens:
 * a sanitized or emulated run on two cores takes many times a native one. */
bool eventually(const std::function<bool()> &pred, int ms = 20000);
std::string ctl(const std::string &line);
/* WorkingMode as the links read it (the settings file is relative to the root). */
void set_working_mode(int mode);

BikeSnapshot snapshot();
using Bytes = std::vector<uint8_t>;
Bytes frame(uint8_t dst, uint8_t src, uint16_t id, const Bytes &payload = {});
/* Frames the box sent to a port peer, filtered by id. */
std::vector<Bytes> frames_with_id(const std::vector<Bytes> &all, uint16_t id);
/* Frames the box sent on the GD32 link with this id. */
std::vector<Bytes> box_frames(uint16_t id);

} // namespace links_test
