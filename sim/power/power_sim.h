/*
 * The box's power supply and its kernel power files ("power" peer): the backup-battery switch
 * that the launcher passes to the service (<root>/.sim/power/bakbat, six bytes as hex text),
 * and the sandbox's /sys/power and USB gadget files, whose content is the box's recorded power
 * state: autosleep "mem" means the box has suspended. No thread: the files are the state.
 */
#pragma once

#include <mutex>
#include <string>

#include "sim/world/peer.h"

namespace sim {

class PowerSim : public Peer {
public:
    std::string name() const override { return "power"; }
    bool start(const std::string &root) override;
    void stop() override {}
    std::string control(const std::vector<std::string> &args) override;

    /* Writes the record the launcher passes on: valid, and byte 3 = 1 on backup. */
    bool set_supply(bool valid, bool backup);
    /* "suspended" while autosleep holds "mem", else "awake". */
    std::string state() const;

private:
    std::string root_;
    std::mutex mu_;
    std::string supply_ = "main";
};

/* Wake events into the platform's FIFO ("wake" peer): plays the wake-event daemon. */
class WakeSim : public Peer {
public:
    std::string name() const override { return "wake"; }
    bool start(const std::string &root) override {
        root_ = root;
        return true;
    }
    void stop() override {}
    std::string control(const std::vector<std::string> &args) override;

    /* Event code for a name ("sms", "call", "call-end", "gpio-suspend", "gpio-resume", "rtc")
     * or a number 1-6; 0 when unknown. */
    static int event_code(const std::string &word);

private:
    std::string root_;
};

} // namespace sim
