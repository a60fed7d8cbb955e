/*
 * The inertial sensor peer ("sensor"): lays out the sensor's sysfs tree in the sandbox and
 * writes its readings ten times a second from a scripted motion.
 *
 * Thread: one sampler, waking every 100 ms (the sensor's own data rate) or on a stop. The
 * script and the last attitude are guarded by one mutex shared with the control verbs.
 */
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "sim/sensor/motion_script.h"
#include "sim/sensor/sensor_files.h"
#include "sim/world/peer.h"

namespace sim {

class SensorSim : public Peer {
public:
    std::string name() const override { return "sensor"; }
    bool start(const std::string &root) override;
    void stop() override;
    std::string control(const std::vector<std::string> &args) override;

private:
    void sample_loop();
    void write_sample(double t);
    double now_s() const;

    std::unique_ptr<SensorFiles> files_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    MotionScript script_;
    Attitude last_;
    bool have_last_ = false;
    bool frozen_ = false; /* "hold": readings are left as written by "raw" */
    unsigned long samples_ = 0;
    std::thread thread_;
};

} // namespace sim
