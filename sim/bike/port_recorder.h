/*
 * Minimal peers for the box's BLE/MCU port (<root>/dev/ttyHSL2, peer "ble-port") and dealer
 * port (<root>/dev/ttyHSL3, peer "dealer-port"): each holds the pty so the box's port opens,
 * records every bus frame the box sends, and can send bytes or frames to the box. The BLE port
 * also drives the bike's key line when the box sends its key-line frames (0xf403 to 0x07).
 * Stand-ins until the BLE chip and dealer tool simulations exist.
 */
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "links/assembler.h"
#include "sim/bike/bike_model.h"
#include "sim/bike/frame_pump.h"
#include "sim/world/peer.h"

namespace sim {

class PortRecorder : public Peer {
public:
    PortRecorder(const char *name, const char *device, const links::LinkSizing &sizing, bool key_line)
        : name_(name), device_(device), sizing_(sizing), key_line_(key_line) {}
    ~PortRecorder() override { stop(); }

    std::string name() const override { return name_; }
    bool start(const std::string &root) override;
    void stop() override;
    std::string control(const std::vector<std::string> &args) override;

    std::vector<Bytes> frames();
    void clear();
    void inject(const Bytes &b) { port_.write(b.data(), b.size()); }

private:
    void reader_loop();

    const char *name_;
    const char *device_;
    const links::LinkSizing &sizing_;
    bool key_line_;
    PtyPort port_;
    std::mutex mu_;
    std::vector<Bytes> frames_;
    std::atomic<bool> running_{false};
    std::thread reader_;
};

class DealerPort : public PortRecorder {
public:
    DealerPort();
};

} // namespace sim
