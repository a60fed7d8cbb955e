/* Serial self-update sender of the bike peer (see selfupdate_sender.h). */
#include "sim/bike/selfupdate_sender.h"

#include <chrono>
#include <cstdio>

#include "core/byte_io.h"
#include "links/frame.h"
#include "sim/bike/boot_flash.h"

namespace sim {
namespace {

// Plays the sending side of a serial update on its own thread. run() sends the start command, the
// image in pieces, the check and an optional restart, and blocks in next_answer() where it expects
// a result. take() feeds that wait by queueing result bytes under mu_. begin() claims running_ and
// prepares the image before the thread starts; each exit from run() clears running_ so that
// another transfer can begin.
constexpr uint16_t kBootId = 0x0007;
constexpr int kAnswerWaitMs = 5000;
constexpr int kCheckWaitMs = 20000; /* the box checks and writes the slot before answering */
constexpr uint32_t kAnswerEvery = 2048;

std::vector<uint8_t> frame_of(const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> f(payload.size() + FRAME_OVERHEAD);
    links::frame_build(f.data(), f.size(), NODE_BOX, SelfUpdateSender::kNode, kBootId, payload.data(), payload.size());
    return f;
}

} // namespace

std::vector<uint8_t> SelfUpdateSender::command_frame(uint8_t cmd) { return frame_of({cmd}); }

// The payload is the command byte, the total at offset 1, the piece length at offset 5, then the
// data. No offset is sent, so pieces must go out in order.
std::vector<uint8_t> SelfUpdateSender::write_frame(uint32_t total, const uint8_t *data, size_t n) {
    std::vector<uint8_t> p(7);
    p[0] = 0x08;
    iot::put_le32(p.data(), 1, total);
    iot::put_le16(p.data(), 5, uint16_t(n));
    p.insert(p.end(), data, data + n);
    return frame_of(p);
}

bool SelfUpdateSender::begin(std::vector<uint8_t> library, std::vector<uint8_t> signature, bool restart, uint32_t baud,
                             Send send) {
    if (running_.exchange(true)) return false;
    // A finished transfer leaves its thread joinable, and assigning over a joinable std::thread
    // ends the program.
    if (thread_.joinable()) thread_.join();
    const uint32_t crc = crc32_mpeg2(library.data(), library.size());
    library.resize(library.size() + 4);
    iot::put_le32(library.data(), library.size() - 4, crc);
    // Taken after the CRC is added but before the signature: a 1000-byte library announces 1004,
    // while 1068 bytes are sent with a 64-byte signature.
    const uint32_t total = uint32_t(library.size());
    library.insert(library.end(), signature.begin(), signature.end());
    {
        std::lock_guard<std::mutex> lk(mu_);
        // Drops leftovers of an earlier transfer, which could pass for the answer to the new start
        // command.
        answers_.clear();
        status_ = "sending 0/" + std::to_string(library.size());
    }
    stopping_ = false;
    thread_ = std::thread(&SelfUpdateSender::run, this, std::move(library), total, restart, baud ? baud : kLinkBaud,
                          std::move(send));
    return true;
}

bool SelfUpdateSender::take(const uint8_t *f, size_t len) {
    if (!running_.load() || len < FRAME_OVERHEAD + 1 || links::frame_id(f) != kBootId || links::frame_dst(f) != kNode ||
        links::frame_src(f) != NODE_BOX)
        return false;
    std::lock_guard<std::mutex> lk(mu_);
    answers_.push_back(f[FRAME_OFF_PAYLOAD]);
    cv_.notify_all();
    return true;
}

int SelfUpdateSender::next_answer(int wait_ms) {
    std::unique_lock<std::mutex> lk(mu_);
    // Stopping also ends the wait. An answer already queued is still returned then; with an empty
    // queue the result is -1.
    if (!cv_.wait_for(lk, std::chrono::milliseconds(wait_ms), [this] { return !answers_.empty() || stopping_.load(); }))
        return -1;
    if (answers_.empty()) return -1;
    int r = answers_.front();
    answers_.pop_front();
    return r;
}

void SelfUpdateSender::set_status(const std::string &s) {
    std::lock_guard<std::mutex> lk(mu_);
    status_ = s;
}

std::string SelfUpdateSender::status() {
    std::lock_guard<std::mutex> lk(mu_);
    return status_;
}

void SelfUpdateSender::run(std::vector<uint8_t> image, uint32_t total, bool restart, uint32_t baud, Send send) {
    const auto fail = [this](const std::string &why) {
        set_status("failed " + why);
        running_ = false;
    };
    send(command_frame(0x20), baud);
    if (next_answer(kAnswerWaitMs) != 0) return fail("no answer to the start command");
    for (size_t at = 0; at < image.size(); at += kPiece) {
        if (stopping_.load()) return fail("stopped");
        const size_t n = std::min(kPiece, image.size() - at);
        send(write_frame(total, image.data() + at, n), baud);
        if ((at + n) % kAnswerEvery == 0) {
            int r = next_answer(kAnswerWaitMs);
            if (r != 2) return fail("write answered " + std::to_string(r) + " at " + std::to_string(at + n));
        }
        // Updates the status once per 64 pieces, at offsets 0, 3008, 6016 and so on.
        if (at % (kPiece * 64) == 0) set_status("sending " + std::to_string(at + n) + "/" + std::to_string(image.size()));
    }
    send(command_frame(0x10), baud);
    int check = next_answer(kCheckWaitMs);
    if (check != 2) return fail("check answered " + std::to_string(check));
    // No answer is awaited, so "done" says that the restart was sent, not that it happened.
    if (restart) send(command_frame(0x40), baud);
    set_status("done check=2" + std::string(restart ? " restart sent" : ""));
    running_ = false;
}

void SelfUpdateSender::stop() {
    {
        std::lock_guard<std::mutex> lk(mu_);
        // Set under mu_ so that the change cannot fall between the waiter's test and its sleep,
        // which would lose the wake-up and delay the join until the time-out.
        stopping_ = true;
        cv_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    running_ = false;
}

} // namespace sim
