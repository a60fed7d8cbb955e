/*
 * The simulated GD32 MCU on the box's GD32 link (<root>/dev/ttyHSL1) and the bike bus behind
 * it (see bike_model.h). Peer name "bike".
 *
 * Threads: the reader assembles the box's frames with the box's own assembler, records them,
 * and answers through the model; the ticker broadcasts the display's system status while the
 * bike is on (and a few zero-status frames while it shuts down). Both take the peer mutex for
 * model access; faults (silence, noise, CRC corruption, delay, drops, wrong answers) are
 * applied on the way out. Every frame both ways can be recorded. A self-update sender gives the
 * box a new service library over the link on request (its own thread, see selfupdate_sender.h). Usable in-process: tests call
 * control() or the typed helpers.
 */
#pragma once

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/bike/bike_model.h"
#include "sim/bike/bootloaders.h"
#include "sim/bike/frame_pump.h"
#include "sim/bike/selfupdate_sender.h"
#include "sim/world/peer.h"

namespace sim {

struct RecordedFrame {
    bool from_box; /* true: the box sent it; false: the bike sent it */
    Bytes bytes;
};

class BikeSim : public Peer {
public:
    BikeSim();
    ~BikeSim() override;

    std::string name() const override { return "bike"; }
    bool start(const std::string &root) override;
    void stop() override;
    std::string control(const std::vector<std::string> &args) override;

    /* Typed helpers over the same state (for tests). */
    std::string control_line(const std::string &line) { return control(split_words(line)); }
    std::vector<RecordedFrame> frames();
    void clear_frames();
    /* Waits up to wait_ms for a recorded frame matching (from_box, id); true when seen. */
    bool wait_frame(bool from_box, uint16_t id, int wait_ms);
    uint32_t num(const std::string &key);
    /* Pushes raw bytes to the box (recorded as sent when record is on). */
    void inject(const Bytes &bytes);
    /* Bytes pushed to the box that it has not read yet. */
    int unread_by_box() const { return port_.unread_by_box(); }
    /* The key line of the bike's power switch (the BLE chip drives it): a press toggles the
     * power; repeated presses without a release do nothing. */
    void key_line(bool pressed);
    /* A copy of a unit's flash ("display", "motor", "gd32"); empty for another name. */
    Bytes boot_flash(const std::string &unit);

private:
    void reader_loop();
    void ticker_loop();
    void handle_frame(const uint8_t *f, size_t len);
    /* Sends an answer or broadcast through the fault settings. */
    void send_frame(Bytes f, bool is_answer);
    void set_power(bool on);
    void record(bool from_box, const uint8_t *d, size_t n);
    /* "selfupdate FILE [restart] [baud N]" / "selfupdate status". */
    std::string selfupdate_verb(const std::vector<std::string> &args);

    PtyPort port_;
    std::mutex mu_;
    std::condition_variable cv_;
    BikeModel model_;
    Bootloaders boot_;
    /* when the last frame from the box has wholly arrived at the paced line speed */
    std::chrono::steady_clock::time_point rx_free_{};
    std::set<uint8_t> silent_;
    uint32_t delay_ms_ = 0;
    uint32_t drop_next_ = 0;
    uint32_t corrupt_next_ = 0;
    uint32_t wrong_next_ = 0;
    uint32_t pace_baud_ = 0;
    uint32_t shutdown_broadcasts_ = 0;
    bool key_pressed_ = false;
    bool recording_ = true;
    std::vector<RecordedFrame> frames_;
    std::atomic<bool> running_{false};
    std::thread reader_, ticker_;
    SelfUpdateSender selfupdate_;
};

/* Passes a key-line change to the running bike peer of this process (the BLE port calls it).
 * false when no bike runs. */
bool notify_bike_key_line(bool pressed);

} // namespace sim
