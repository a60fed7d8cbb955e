/*
 * The simulated phone app behind the BLE chip, peer "app". It talks bus frames as node 0x04:
 * its frames go to the box through the chip unchanged, and it receives the frames the box
 * wraps in "AT>" packages (and any data the box forwards in caret frames). A command sends
 * one frame and waits for the box's answer with the expected message id, then decodes it.
 * The named commands (lock, imei, url ...) are a table; "send" takes any frame.
 */
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/bike/bike_model.h"
#include "sim/world/peer.h"

namespace sim {

class PhoneApp : public Peer {
public:
    PhoneApp() = default;
    ~PhoneApp() override;

    std::string name() const override { return "app"; }
    bool start(const std::string &root) override;
    void stop() override;
    std::string control(const std::vector<std::string> &args) override;
    std::string control_line(const std::string &line) { return control(split_words(line)); }

    /* Sends a frame through the chip and waits up to wait_ms for a frame from the box with
     * answer_id, sending it again twice when no answer comes (a third of the wait each); the
     * answer, or nothing (no chip, disconnected, time-out). */
    std::optional<Bytes> request(const Bytes &frame, uint16_t answer_id, int wait_ms);
    /* Sends a frame through the chip without waiting; false without a chip or connection. */
    bool send(const Bytes &frame);
    /* Frames received from the box, oldest first; data the box forwarded. */
    std::vector<Bytes> received();
    std::vector<Bytes> forwarded();
    bool connected();
    void clear();

    /* The chip's side (any thread). */
    void on_frame(const uint8_t *frame, size_t len);
    void on_forward(const uint8_t *data, size_t len);
    void on_disconnect();

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Bytes> received_;
    std::vector<Bytes> forwarded_;
    bool connected_ = true;
    int wait_ms_ = 2000;
};

/* The chip hands these to the running app of this process (nothing when none runs). */
void deliver_to_app(const uint8_t *frame, size_t len);
void deliver_forward_to_app(const uint8_t *data, size_t len);
void disconnect_app();

/* A one-line description of a frame the app received: id, source, payload, text. */
std::string describe_app_frame(const Bytes &f);

} // namespace sim
