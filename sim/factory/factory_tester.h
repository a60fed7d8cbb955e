/*
 * The simulated factory tester on the box's dealer link (<root>/dev/ttyHSL3, 115200 baud),
 * peer "factory". It calls itself node 0x09.
 *
 * Thread: one reader assembles the box's frames (the dealer link's own sizing) and records
 * them; a run (control verb "run", or run() in-process) walks the factory sequence on the
 * caller's thread: enter factory mode, identities, self-test bytes, GNSS, signal, cell,
 * sensors, LED tests, the GD32 and BLE relays, the CAN test, leave factory mode. Each step
 * sends one frame and waits for the box's answer with the same id; a step that gets no answer
 * within its time-out is tried again (three tries), as a real tester does, then fails. A run
 * that cannot enter factory mode stops there. Records and results are under the peer mutex.
 */
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/bike/bike_model.h"
#include "sim/world/peer.h"
#include "sim/world/pty_port.h"

namespace sim {

constexpr uint8_t kTesterNode = 0x09;

struct FactoryStepResult {
    std::string name;
    bool pass;
    std::string detail; /* what came back, decoded, or why it failed */
};

class FactoryTester : public Peer {
public:
    FactoryTester() = default;
    ~FactoryTester() override;

    std::string name() const override { return "factory"; }
    bool start(const std::string &root) override;
    void stop() override;
    std::string control(const std::vector<std::string> &args) override;
    std::string control_line(const std::string &line) { return control(split_words(line)); }

    /* The whole sequence; each step waits timeout_ms per try. */
    std::vector<FactoryStepResult> run(int timeout_ms = 1000);
    /* One exchange: sends a frame to the box (dst 0x06 from the tester) and waits up to
     * timeout_ms, trying tries times, for the box's frame to the tester with the same id. */
    std::optional<Bytes> exchange(uint16_t id, const Bytes &payload, int timeout_ms, int tries = 3);
    /* Frames the box sent on the dealer link, oldest first. */
    std::vector<Bytes> frames();
    void clear();
    void inject(const Bytes &b) { port_.write(b.data(), b.size(), pace_baud_); }

private:
    void reader_loop();

    std::string root_;
    PtyPort port_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Bytes> frames_;
    uint32_t pace_baud_ = 0;
    std::atomic<bool> running_{false};
    std::thread reader_;
};

/* The result table as text, one row per step ("PASS  name  detail"). */
std::string factory_table(const std::vector<FactoryStepResult> &results);

} // namespace sim
