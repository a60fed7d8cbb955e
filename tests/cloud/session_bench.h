// The MQTT session in-process: a configured sandbox, the simulated modem for the IMEI and the
// data call, the device table registered and the clock seam's sleeps returning at once. The
// session tests and the TLS tests run their supervision passes against it.
#pragma once

#include <string>

#include "cloud_env.h"
#include "sim/world/world.h"

namespace cloud_test {

class SessionBench {
public:
    /* extra_ini is appended to the sandbox's iot.ini. ready() tells whether everything came up. */
    explicit SessionBench(const std::string &extra_ini);
    ~SessionBench();
    bool ready() const { return ready_; }
    const iot_test::SandboxRoot &root() const { return box_.root(); }
    sim::World &world() { return world_; }
    /* Brings the data call up when it is down (five redials in a row cycle it). */
    static bool data_call_up();

private:
    ConfiguredBox box_;
    sim::World world_;
    bool ready_ = false;
};

} // namespace cloud_test
