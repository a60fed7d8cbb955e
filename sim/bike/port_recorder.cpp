/* Minimal BLE/MCU and dealer port peers (see port_recorder.h). */
#include "sim/bike/port_recorder.h"

#include <sstream>

#include "links/frame.h"
#include "sim/bike/bike_sim.h"

namespace sim {
namespace {
// Keeps a simulated serial port open and records the valid frames a reader thread gets from it,
// while control verbs list them, clear them or send raw bytes back. start() opens the port and
// sets running_ before creating the thread, whose loop would otherwise end at once. mu_ guards the
// frame list, which the reader and the callers share.
constexpr size_t kMaxFrames = 10000;
constexpr links::LinkSizing kDealerSide{"sim dealer", links::LengthRule::le16_at_5, 100, 2100};
} // namespace

DealerPort::DealerPort() : PortRecorder("dealer-port", "/dev/ttyHSL3", kDealerSide, false) {}

bool PortRecorder::start(const std::string &root) {
    if (running_.load()) return true;
    if (!port_.open(root, device_)) return false;
    running_.store(true);
    reader_ = std::thread(&PortRecorder::reader_loop, this);
    return true;
}

void PortRecorder::stop() {
    // The exchange lets one caller do the teardown. The reader is joined before the port closes,
    // so it is not left reading a closed port; the join may wait out a 100 ms read.
    if (!running_.exchange(false)) return;
    if (reader_.joinable()) reader_.join();
    port_.close();
}

void PortRecorder::reader_loop() {
    Bytes buf(sizing_.capacity);
    links::FrameAssembler a(sizing_, buf.data());
    pump_frames(port_, a, running_, [this](const uint8_t *f, size_t len) {
        if (key_line_ && links::frame_id(f) == 0xf403 && links::frame_dst(f) == NODE_BLE && links::frame_len_field(f) >= 1)
            notify_bike_key_line(f[FRAME_OFF_PAYLOAD] != 0); /* 01 00 presses, 00 00 releases */
        std::lock_guard<std::mutex> lk(mu_);
        // When the list is full, new frames are dropped and the oldest stay until clear().
        if (frames_.size() < kMaxFrames) frames_.emplace_back(f, f + len);
    });
}

std::vector<Bytes> PortRecorder::frames() {
    std::lock_guard<std::mutex> lk(mu_);
    return frames_;
}

void PortRecorder::clear() {
    std::lock_guard<std::mutex> lk(mu_);
    frames_.clear();
}

std::string PortRecorder::control(const std::vector<std::string> &a) {
    if (!a.empty() && a[0] == "frames") {
        std::lock_guard<std::mutex> lk(mu_);
        std::ostringstream s;
        s << "OK " << frames_.size();
        for (auto &f : frames_) s << " rx:" << to_hex(f.data(), f.size());
        return s.str();
    }
    if (!a.empty() && a[0] == "clear") {
        clear();
        return "OK";
    }
    if (a.size() >= 2 && a[0] == "send") {
        std::string hex;
        // Words are joined first, so "send 01 02" equals "send 0102".
        for (size_t i = 1; i < a.size(); ++i) hex += a[i];
        Bytes b;
        if (!parse_hex(hex, b) || b.empty() || b.size() > 4096) return "ERR send <hex bytes>";
        inject(b);
        return "OK";
    }
    return "ERR verbs: frames clear send";
}

IOT_SIM_REGISTER_PEER("dealer-port", DealerPort);

} // namespace sim
