/*
 * The GD32-side sender of a serial self-update: gives the box a new service library as the
 * bootloader commands addressed to node 0x06 (start, 47-byte writes, check, restart) in frames
 * of at most 64 bytes, the image followed by its CRC-32/MPEG-2 and, when the box wants signed
 * updates, by the library's 64-byte detached signature (written past the announced length).
 *
 * One thread per transfer sends the frames and waits on a condition for the box's answers
 * (the start, every 2048 bytes received, the check); the bike peer hands it every frame the
 * box addresses to the sender's node. status() reports progress for the control verb.
 */
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class SelfUpdateSender {
public:
    using Send = std::function<void(const std::vector<uint8_t> &frame, uint32_t baud)>;
    static constexpr uint8_t kNode = 0x04;      /* sender's address (any node but the GD32's) */
    static constexpr size_t kPiece = 47;         /* image bytes per write: a 64-byte frame */
    static constexpr uint32_t kLinkBaud = 38400; /* the GD32 link's line speed */

    ~SelfUpdateSender() { stop(); }

    /* Starts sending library (the file's bytes; the CRC is appended here), then signature
     * (none when empty), at baud (0: the link's speed). With restart, the restart command
     * follows a good check. false while a transfer runs. */
    bool begin(std::vector<uint8_t> library, std::vector<uint8_t> signature, bool restart, uint32_t baud, Send send);
    /* A frame from the box: true when it was an answer to the sender (and taken). */
    bool take(const uint8_t *f, size_t len);
    /* "idle", "sending <sent>/<total>", "done check=<result>", "failed <why>". */
    std::string status();
    void stop();

    /* One write command frame (for tests): total length, piece. */
    static std::vector<uint8_t> write_frame(uint32_t total, const uint8_t *data, size_t n);
    static std::vector<uint8_t> command_frame(uint8_t cmd);

private:
    /* Sends image; the writes announce total (the library and its CRC), the rest follows. */
    void run(std::vector<uint8_t> image, uint32_t total, bool restart, uint32_t baud, Send send);
    /* Next answer's result byte within wait_ms; -1 on time-out or stop. */
    int next_answer(int wait_ms);
    void set_status(const std::string &s);

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<int> answers_;
    std::string status_ = "idle";
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace sim
