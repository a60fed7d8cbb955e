/*
 * The inertial sensor peer ("sensor"): lays out the sensor's sysfs tree in the sandbox and
 * writes its readings ten times a second from a scripted motion; during a fall, after each
 * read of the box instead (the script counts the box's reads, see MotionScript::at_read).
 *
 * Thread: one sampler, waking every 100 ms (the sensor's own data rate), when the box has
 * read the gyroscope (the last reading of each of its passes; inotify) or on a stop. The
 * script and the last attitude are guarded by one mutex shared with the control verbs.
 */
#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "sim/sensor/motion_script.h"
#include "sim/sensor/sensor_files.h"
#include "sim/world/peer.h"
#include "sim/world/stop_signal.h"

namespace sim {

class SensorSim : public Peer {
public:
    ~SensorSim() override;
    std::string name() const override { return "sensor"; }
    bool start(const std::string &root) override;
    void stop() override;
    std::string control(const std::vector<std::string> &args) override;

private:
    void sample_loop();
    void on_box_reads(unsigned reads);
    void write_sample(double t);
    void write_attitude(const Attitude &a);
    double now_s() const;

    std::unique_ptr<SensorFiles> files_;
    std::mutex mu_;
    StopSignal stop_;
    int reads_fd_ = -1; /* inotify: the box's reads of gyro_value */
    MotionScript script_;
    unsigned script_reads_ = 0; /* the box's reads since the move began */
    Attitude last_;
    bool have_last_ = false;
    bool frozen_ = false; /* "hold": readings are left as written by "raw" */
    unsigned long samples_ = 0;
    std::thread thread_;
};

} // namespace sim
