/*
 * The simulated GNSS receiver, peer "gnss". It feeds NMEA sentences to the modem's location
 * service of the same sandbox root (sim/modem/loc_service.h), which hands them to the box's
 * navigation session while one runs. Sources:
 *   off                     no sentences (a receiver without sky; the default)
 *   replay FILE [speed X] [once]   a recorded capture, epoch by epoch at its own pace (X times
 *                           faster), from the start again at its end unless "once"
 *   route LAT LON KMH HEADING [SATS]   a scripted ride: one second of sentences every second
 *   sats N                  satellites in use on the route (0: no fix)
 *   send TEXT               one raw text now (CR LF added), for malformed input
 *   status                  OK mode= sent= epoch= lat= lon=
 *
 * Threads: one feeder thread waits on a condition until the next epoch is due, a control
 * change or the stop; the source state is under the peer's mutex, sentences are fed outside it.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/gnss/capture.h"
#include "sim/gnss/nmea_build.h"
#include "sim/world/peer.h"

namespace sim {

class GnssPeer : public Peer {
public:
    ~GnssPeer() override { stop(); }
    std::string name() const override { return "gnss"; }
    bool start(const std::string &root) override;
    void stop() override;
    std::string control(const std::vector<std::string> &args) override;

private:
    enum class Mode { Off, Replay, Route };
    using Clock = std::chrono::steady_clock;

    void run();
    /* With mu_ held: the sentences of the epoch now due, and when the next one is. */
    std::vector<std::string> next_epoch_locked();
    std::string status_locked() const;

    std::string root_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::thread feeder_;

    Mode mode_ = Mode::Off;
    Clock::time_point due_{};
    long sent_ = 0;
    /* Replay. */
    std::vector<CaptureEpoch> capture_;
    size_t next_ = 0;
    double speed_ = 1.0;
    bool loop_ = true;
    bool looped_ = false; /* the replay has started again at least once */
    /* Route. */
    RouteState route_;
};

} // namespace sim
