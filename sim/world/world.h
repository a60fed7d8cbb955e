/*
 * The simulated world: the sandbox tree of a box plus the running peers and the control socket.
 *
 * World::create_tree lays out the device's files below a root (iot/conf, iot/log, iot/lib, dev,
 * sys, proc, etc, media/ram); World::start starts the peers; the control socket
 * <root>/.sim/control.sock takes one command line per connection-line and answers one line.
 * Only one world runs per root (<root>/.sim/world.lock); a second start is refused.
 * Tests use World in-process; iot-sim wraps it in a process.
 */
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/world/peer.h"
#include "sim/world/stop_signal.h"

namespace sim {

class World {
public:
    explicit World(std::string root);
    ~World();

    /* Creates the sandbox directories and the files the box expects (never overwrites). */
    static bool create_tree(const std::string &root);

    /* Starts the named peers (all registered ones when the list is empty) and the control socket. */
    bool start(const std::vector<std::string> &peers = {});
    void stop();

    /* Routes one control line to its peer ("world peers" lists them). "world cd DIR" names
     * the caller's working directory for the lines that follow on the same connection:
     * relative file names in them (caller_path) resolve against it. */
    std::string control(const std::string &line);
    Peer *peer(const std::string &name);
    const std::string &root() const { return root_; }

private:
    bool claim_root();
    void control_loop();
    void uptime_loop();

    std::string root_;
    std::vector<std::unique_ptr<Peer>> peers_;
    std::mutex mu_;
    std::string caller_dir_; /* the connection's "world cd", empty: none */
    std::atomic<bool> running_{false};
    StopSignal stop_;  // wakes the control and uptime threads for the stop
    int listen_fd_ = -1;
    int lock_fd_ = -1;
    std::thread control_thread_;
    std::thread uptime_thread_;
};

} // namespace sim
