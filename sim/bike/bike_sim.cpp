/* The simulated GD32 and bike bus peer (see bike_sim.h); control verbs in docs/sim-bike.md. */
#include "sim/bike/bike_sim.h"
#include "sim/world/verbs.h"
#include "update/serial_upgrade.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "links/assembler.h"
#include "links/frame.h"

namespace sim {
namespace {

// Plays the GD32 end of the box's link. One thread assembles the box's frames and hands each to
// handle_frame, which offers it to the self-update sender, then the bootloaders, then the bike
// model, and sends the answers back through send_frame, where the fault counters act. A second
// thread broadcasts the display status on a timer. Text verbs reach the same state through
// control. The state shared by these threads is guarded by mu_, which is not recursive, so it is
// released before sleeping, writing to the port or calling a helper that locks it.
constexpr size_t kMaxRecorded = 20000;
constexpr uint32_t kShutdownBroadcasts = 3;

// Guards g_bike, which start sets and stop clears. Where both locks are needed, this one is taken
// before the peer's mu_, and new code must keep that order.
std::mutex g_bike_mu;
BikeSim *g_bike = nullptr;

/* The GD32 end reads the box's frames with the box's own sizing, on a larger buffer. */
constexpr links::LinkSizing kSimSizing{"sim GD32", links::LengthRule::le16_at_5, 2000, 2100};

/* A number word; a bad one clears *ok and reads as 0. */
uint32_t to_u32(const std::string &s, bool *ok) {
    uint32_t v = 0;
    // Only ever clears *ok, so a caller can parse several words with one flag and test it once at
    // the end.
    if (!parse_number(s, &v))
        *ok = false;
    return v;
}

} // namespace

// The lock is held during key_line, so stop, which needs it to unregister, cannot finish and let
// the bike be destroyed in the middle of the call.
bool notify_bike_key_line(bool pressed) {
    std::lock_guard<std::mutex> lk(g_bike_mu);
    if (!g_bike) return false;
    g_bike->key_line(pressed);
    return true;
}

BikeSim::BikeSim() = default;
BikeSim::~BikeSim() { stop(); }

// A second start is a no-op that reports success. running_ must be true before the threads exist,
// because both loops end as soon as they read it as false. The global pointer is published last,
// when the port is open and the threads run.
bool BikeSim::start(const std::string &root) {
    if (running_.load()) return true;
    if (!port_.open(root, "/dev/ttyHSL1")) return false;
    running_.store(true);
    reader_ = std::thread(&BikeSim::reader_loop, this);
    ticker_ = std::thread(&BikeSim::ticker_loop, this);
    std::lock_guard<std::mutex> lk(g_bike_mu);
    g_bike = this;
    return true;
}

// Unregisters first, so no new key-line call arrives, then stops the self-update sender, whose
// callback writes to port_. The exchange lets one caller do the rest, so the destructor may follow
// an explicit stop. The ticker is woken through cv_ and the reader through the port, and the port
// closes only after both have been joined.
void BikeSim::stop() {
    {
        std::lock_guard<std::mutex> lk(g_bike_mu);
        if (g_bike == this) g_bike = nullptr;
    }
    selfupdate_.stop();
    if (!running_.exchange(false)) return;
    cv_.notify_all();
    port_.wake();
    if (reader_.joinable()) reader_.join();
    if (ticker_.joinable()) ticker_.join();
    port_.close();
}

// Once kMaxRecorded frames are held, new ones are discarded and the oldest stay, until clear
// empties the list. The notify wakes wait_frame, which looks through the list again.
void BikeSim::record(bool from_box, const uint8_t *d, size_t n) {
    /* mu_ held */
    if (!recording_ || frames_.size() >= kMaxRecorded) return;
    frames_.push_back({from_box, Bytes(d, d + n)});
    cv_.notify_all();
}

// The assembler works in this stack buffer, so both last as long as the loop. Frames are handled
// on this thread, so a sleep in handle_frame also holds back the frames behind it.
void BikeSim::reader_loop() {
    uint8_t buf[kSimSizing.capacity];
    links::FrameAssembler a(kSimSizing, buf);
    pump_frames(port_, a, running_, [this](const uint8_t *f, size_t len) { handle_frame(f, len); });
}

// Settings are copied under mu_ and the sleeps happen outside it, so that control verbs and the
// ticker keep working during a long delay.
void BikeSim::handle_frame(const uint8_t *f, size_t len) {
    std::vector<Bytes> answers;
    uint32_t delay = 0, repeat = 0;
    uint32_t baud;
    {
        std::lock_guard<std::mutex> lk(mu_);
        baud = pace_baud_;
    }
    if (baud) {
        /* a paced line delivers the frame's last byte ten bit times per byte after the line
         * was free: answer no earlier */
        auto now = std::chrono::steady_clock::now();
        // After an idle spell the clock restarts from now; during a burst it stays ahead, so the
        // frames' times add up. A 20-byte frame at 38400 baud takes 20 * 10 / 38400 s, about 5.2
        // ms.
        if (rx_free_ < now) rx_free_ = now;
        rx_free_ += std::chrono::nanoseconds(uint64_t(len) * 10'000'000'000ULL / baud);
        std::this_thread::sleep_until(rx_free_);
    }
    {
        std::lock_guard<std::mutex> lk(mu_);
        // Recorded before any filter, so frames taken by the self-update sender or sent to a
        // silenced node still show up in the record.
        record(true, f, len);
        // A frame the sender takes belongs to the running transfer and gets no answer from here.
        // This comes before the silence check, so silencing a node does not hide frames from the
        // sender.
        if (selfupdate_.take(f, len)) return;
        if (silent_.count(links::frame_dst(f))) return;
        /* the bootloaders come first; a GD32 in its bootloader bridges nothing else */
        if (boot_.answer(f, len, answers))
            repeat = boot_.repeat_ms();
        else if (!boot_.gd32_in_bootloader())
            answers = model_.answer(f, len);
        delay = delay_ms_;
    }
    if (answers.empty()) return;
    if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // The copy must be made before the loop below, which moves the frames out of answers.
    const std::vector<Bytes> again = repeat ? answers : std::vector<Bytes>{};
    for (Bytes &b : answers) {
        /* the status query is answered with a broadcast, which is no drop/wrong target */
        bool is_answer = links::frame_dst(b.data()) != NODE_BROADCAST;
        send_frame(std::move(b), is_answer);
    }
    if (again.empty()) return;
    /* a unit that answers twice: the box's next frame waits meanwhile, as on a bus */
    std::this_thread::sleep_for(std::chrono::milliseconds(repeat));
    // Each repeat counts as an answer of its own: with drop set to 1 and a single answer, the
    // first copy is lost and this one arrives.
    for (const Bytes &b : again) send_frame(b, true);
}

// Applies the faults in a fixed order: drop, wrong payload, corruption, then the record. The
// record therefore shows the bytes as they go out, and a dropped frame is not recorded. Must be
// called without mu_ held.
void BikeSim::send_frame(Bytes f, bool is_answer) {
    uint32_t baud;
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (is_answer && drop_next_) {
            --drop_next_;
            return;
        }
        // A frame without payload has no bit to flip, so it passes and leaves the counter for the
        // next answer that has one.
        if (is_answer && wrong_next_ && f.size() > FRAME_OVERHEAD) {
            --wrong_next_;
            f[FRAME_OFF_PAYLOAD] ^= 1;
            // Sealing again after the flip gives the frame a matching checksum, so the box sees a
            // well-formed answer with a wrong value. Corruption comes after this step, or the seal
            // would undo it.
            links::frame_seal(f.data(), f.size() - FRAME_OVERHEAD);
        }
        // Not limited to answers: a status broadcast or a frame from the "frame" verb uses up a
        // count too.
        if (corrupt_next_ && f.size() >= FRAME_OVERHEAD) {
            --corrupt_next_;
            f[f.size() - 3] ^= 0x5A;
        }
        record(false, f.data(), f.size());
        baud = pace_baud_;
    }
    port_.write(f.data(), f.size(), baud);
}

// Goes around send_frame, so the drop, wrong and corrupt counters neither change these bytes nor
// count them. Pacing still applies.
void BikeSim::inject(const Bytes &b) {
    uint32_t baud;
    {
        std::lock_guard<std::mutex> lk(mu_);
        record(false, b.data(), b.size());
        baud = pace_baud_;
    }
    port_.write(b.data(), b.size(), baud);
}

// Holds mu_ except while waiting and sending. The period is read anew each round, so a changed
// display.period_ms takes effect after the current wait.
void BikeSim::ticker_loop() {
    std::unique_lock<std::mutex> lk(mu_);
    while (running_.load()) {
        uint32_t period = model_.num("display.period_ms");
        // cv_ is also notified for each recorded frame, so the predicate tests running_ alone;
        // otherwise traffic would cut the period short. A period of 0 would spin, so it becomes
        // 1000 ms.
        cv_.wait_for(lk, std::chrono::milliseconds(period ? period : 1000), [this] { return !running_.load(); });
        if (!running_.load()) break;
        if (silent_.count(NODE_DISPLAY) || boot_.gd32_in_bootloader()) continue;
        uint8_t state;
        if (model_.on()) {
            state = uint8_t(model_.num("display.state"));
        } else if (shutdown_broadcasts_) {
            --shutdown_broadcasts_;
            state = 0;
        } else {
            continue;
        }
        // send_frame locks mu_ itself and would deadlock if it were still held here.
        lk.unlock();
        send_frame(BikeModel::status_broadcast(state), false);
        lk.lock();
    }
}

// Only a change from on to off arms the shutdown broadcasts, so switching off twice does not
// prolong them. Switching on cancels those still due.
void BikeSim::set_power(bool on) {
    /* mu_ held */
    if (model_.on() && !on) shutdown_broadcasts_ = kShutdownBroadcasts;
    if (on) shutdown_broadcasts_ = 0;
    model_.set_on(on);
}

// Acts on the edge from released to pressed: press, press, release, press toggles the power twice,
// not three times.
void BikeSim::key_line(bool pressed) {
    std::lock_guard<std::mutex> lk(mu_);
    if (pressed && !key_pressed_) set_power(!model_.on());
    key_pressed_ = pressed;
}

// Returns a copy, so the caller can go through it without the lock while the threads go on
// recording.
std::vector<RecordedFrame> BikeSim::frames() {
    std::lock_guard<std::mutex> lk(mu_);
    return frames_;
}

void BikeSim::clear_frames() {
    std::lock_guard<std::mutex> lk(mu_);
    frames_.clear();
}

// Searches the whole record, so a matching frame from before the call returns true at once. To
// wait for a new one, call clear_frames before triggering it. Frames that arrive while recording
// is off or the record is full are never seen.
bool BikeSim::wait_frame(bool from_box, uint16_t id, int wait_ms) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::milliseconds(wait_ms), [&] {
        for (const RecordedFrame &r : frames_)
            if (r.from_box == from_box && r.bytes.size() >= FRAME_OVERHEAD && links::frame_id(r.bytes.data()) == id) return true;
        return false;
    });
}

Bytes BikeSim::boot_flash(const std::string &unit) {
    std::lock_guard<std::mutex> lk(mu_);
    if (unit == "display") return boot_.display().flash.bytes();
    if (unit == "motor") return boot_.motor().flash.bytes();
    if (unit == "gd32") return boot_.gd32().flash.bytes();
    return {};
}

uint32_t BikeSim::num(const std::string &key) {
    std::lock_guard<std::mutex> lk(mu_);
    return model_.num(key);
}

namespace {
// Feeds only the help and usage texts. The verbs are dispatched by the chain of ifs in control, so
// a new verb needs an entry in both places.
const VerbHelp kBikeVerbs[] = {
    {"set", "KEY VALUE", "set a value (bike keys lists them; numbers within their range)"},
    {"get", "KEY", "a value"},
    {"keys", "", "every value name"},
    {"on", "", "switch the bike on"},
    {"off", "", "switch the bike off"},
    {"key", "press|release", "the power key line"},
    {"silence", "NODE", "a node stops answering (motor display bms1..bms3 gd32)"},
    {"unsilence", "NODE", "it answers again"},
    {"noise", "[N]", "N (16) random bytes to the box"},
    {"corrupt", "[N]", "corrupt the CRC of the next N (1) frames"},
    {"drop", "[N]", "drop the next N (1) answers"},
    {"wrong", "[N]", "flip a payload bit in the next N (1) answers"},
    {"delay", "MS", "wait before every answer (0: none)"},
    {"pace", "[BAUD]", "deliver bytes at the wire's speed (38400; 0: off)"},
    {"record", "on|off", "the frame record"},
    {"clear", "", "empty the frame record"},
    {"frames", "[N]", "the last N recorded frames"},
    {"send", "HEX", "raw bytes to the box"},
    {"frame", "DST SRC ID [PAYLOAD-HEX]", "a valid frame to the box"},
    {"boot", "UNIT VERB ...", "the units' bootloaders (bike boot lists them)"},
    {"status", "", "power, lock, light, key, faults, record"},
    {"selfupdate", "FILE [restart] [baud N] [sig SIGFILE] | status", "a serial self-update to the box"},
};
const VerbTable kBikeTable("bike", kBikeVerbs);
} // namespace

// Each verb takes mu_ for itself rather than once at the top, because key_line, clear_frames,
// inject and send_frame lock it too. A known verb with the wrong number of words falls through to
// the usage text at the end.
std::string BikeSim::control(const std::vector<std::string> &a) {
    if (a.empty() || a[0] == "help")
        return kBikeTable.help();
    const std::string &v = a[0];
    bool ok = true;
    auto arg_u32 = [&](size_t i, uint32_t def) { return a.size() > i ? to_u32(a[i], &ok) : def; };

    if (v == "set" && a.size() >= 3) {
        std::string value = a[2];
        // The command was split into words, so a value with blanks is joined again with single
        // blanks.
        for (size_t i = 3; i < a.size(); ++i) value += " " + a[i];
        std::lock_guard<std::mutex> lk(mu_);
        // Handled apart from the model's other keys so that the change goes through set_power,
        // which arms or cancels the shutdown broadcasts.
        if (a[1] == "bike.on") {
            uint32_t on = to_u32(value, &ok);
            if (!ok) return "ERR bad value";
            set_power(on != 0);
            return "OK";
        }
        std::string why = model_.set(a[1], value);
        return why.empty() ? "OK" : "ERR " + why;
    }
    if (v == "get" && a.size() == 2) {
        std::lock_guard<std::mutex> lk(mu_);
        return model_.has(a[1]) ? "OK " + model_.describe(a[1]) : "ERR unknown key " + a[1];
    }
    if (v == "keys") {
        std::lock_guard<std::mutex> lk(mu_);
        std::string s = "OK";
        for (auto &k : model_.keys()) s += " " + k;
        return s;
    }
    if (v == "on" || v == "off") {
        std::lock_guard<std::mutex> lk(mu_);
        set_power(v == "on");
        return "OK";
    }
    if (v == "key" && a.size() == 2 && (a[1] == "press" || a[1] == "release")) {
        key_line(a[1] == "press");
        return "OK";
    }
    if ((v == "silence" || v == "unsilence") && a.size() == 2) {
        uint8_t node = node_by_name(a[1]);
        if (!node) return "ERR unknown node " + a[1];
        std::lock_guard<std::mutex> lk(mu_);
        if (v == "silence")
            silent_.insert(node);
        else
            silent_.erase(node);
        return "OK";
    }
    if (v == "noise") {
        uint32_t n = arg_u32(1, 16);
        if (!ok || n > 4096) return "ERR noise [count<=4096]";
        // Seeded with the count, so the same N gives the same bytes on every run.
        std::mt19937 rng(n);
        Bytes b(n);
        for (auto &x : b) {
            x = uint8_t(rng());
            if (x == FRAME_START) x = 0x55; /* noise never looks like a frame start */
        }
        inject(b);
        return "OK";
    }
    if (v == "corrupt" || v == "drop" || v == "wrong" || v == "delay" || v == "pace") {
        // The number replaces what was left of the old setting rather than adding to it, and 0
        // switches the fault off. Without a number, pace means 38400 and the others 1.
        uint32_t n = arg_u32(1, v == "pace" ? 38400 : 1);
        if (!ok) return "ERR bad number";
        std::lock_guard<std::mutex> lk(mu_);
        (v == "corrupt" ? corrupt_next_ : v == "drop" ? drop_next_ : v == "wrong" ? wrong_next_ : v == "delay" ? delay_ms_ : pace_baud_) = n;
        return "OK";
    }
    if (v == "record" && a.size() == 2) {
        std::lock_guard<std::mutex> lk(mu_);
        recording_ = a[1] == "on";
        return "OK";
    }
    if (v == "clear") {
        clear_frames();
        return "OK";
    }
    if (v == "frames") {
        std::lock_guard<std::mutex> lk(mu_);
        size_t last = arg_u32(1, uint32_t(frames_.size()));
        if (!ok) return "ERR frames [last-n]";
        std::ostringstream s;
        s << "OK " << frames_.size();
        // With 10 frames recorded and N = 3 the loop starts at 7. The comparison keeps the
        // unsigned subtraction from wrapping when N exceeds the record, and then all frames are
        // listed. The number after OK is the whole record's size.
        for (size_t i = frames_.size() > last ? frames_.size() - last : 0; i < frames_.size(); ++i)
            s << " " << (frames_[i].from_box ? "rx:" : "tx:") << to_hex(frames_[i].bytes.data(), frames_[i].bytes.size());
        return s.str();
    }
    if (v == "send" && a.size() >= 2) {
        std::string hex;
        for (size_t i = 1; i < a.size(); ++i) hex += a[i];
        Bytes b;
        if (!parse_hex(hex, b) || b.empty() || b.size() > 4096) return "ERR send <hex bytes>";
        inject(b);
        return "OK";
    }
    if (v == "frame" && a.size() >= 4) {
        uint8_t dst = node_by_name(a[1]), src = node_by_name(a[2]);
        uint32_t id = to_u32(a[3], &ok);
        Bytes payload;
        if (a.size() > 4 && !parse_hex(a[4], payload)) ok = false;
        if (!ok || !dst || !src || id > 0xFFFF || payload.size() > 2000) return "ERR frame <dst> <src> <id> [payload-hex]";
        Bytes f(payload.size() + FRAME_OVERHEAD);
        links::frame_build(f.data(), f.size(), dst, src, uint16_t(id), payload.data(), payload.size());
        // Sent as a non-answer, so drop and wrong pass it by, while corrupt still applies.
        send_frame(std::move(f), false);
        return "OK";
    }
    if (v == "boot") {
        std::lock_guard<std::mutex> lk(mu_);
        return boot_.control(std::vector<std::string>(a.begin() + 1, a.end()));
    }
    if (v == "selfupdate") return selfupdate_verb(a);
    if (v == "status") {
        std::lock_guard<std::mutex> lk(mu_);
        std::ostringstream s;
        s << "OK on=" << model_.on() << " locked=" << model_.num("bike.locked") << " light=" << model_.num("bike.light")
          << " key=" << key_pressed_ << " delay=" << delay_ms_ << " drop=" << drop_next_ << " corrupt=" << corrupt_next_
          << " wrong=" << wrong_next_ << " pace=" << pace_baud_ << " frames=" << frames_.size() << " silent=";
        for (uint8_t n : silent_) s << std::hex << "0x" << int(n) << std::dec << ",";
        return s.str();
    }
    return kBikeTable.usage(v);
}

std::string BikeSim::selfupdate_verb(const std::vector<std::string> &a) {
    static const char *kUsage = "ERR selfupdate FILE [restart] [baud N] [sig SIGFILE] | selfupdate status";
    if (a.size() == 2 && a[1] == "status") return "OK " + selfupdate_.status();
    if (a.size() < 2) return kUsage;
    bool restart = false, ok = true;
    uint32_t baud = 0;
    const std::string file = caller_path(a[1]);
    // The default signature file may be missing, in which case the image goes unsigned. One named
    // with "sig" must exist and not be empty, which is what sig_named is for.
    std::string sig_path = file + ".sig"; /* sent when it exists */
    bool sig_named = false;
    for (size_t i = 2; i < a.size(); ++i) {
        if (a[i] == "restart")
            restart = true;
        else if (a[i] == "baud" && i + 1 < a.size())
            baud = to_u32(a[++i], &ok);
        else if (a[i] == "sig" && i + 1 < a.size())
            sig_path = caller_path(a[++i]), sig_named = true;
        else
            ok = false;
    }
    if (!ok) return kUsage;
    const auto read_all = [](const std::string &path, Bytes *out) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !in.bad();
    };
    Bytes lib, sig;
    if (!read_all(file, &lib) || lib.empty()) return "ERR empty or missing file " + file;
    const bool signed_image = read_all(sig_path, &sig);
    if (sig_named && (!signed_image || sig.empty())) return "ERR empty or missing signature file " + sig_path;
    /* the box collects the image, its CRC and the signature in its serial update area: a file
     * that cannot fit would only be refused at its end, minutes later */
    const size_t needed = lib.size() + 4 + (signed_image ? sig.size() : 0);
    if (needed > FIRMWARE_AREA_SIZE)
        return "ERR " + a[1] + " does not fit the box's serial update area: " + std::to_string(lib.size()) +
               " bytes + 4 of CRC" + (signed_image ? " + " + std::to_string(sig.size()) + " of signature" : std::string()) +
               " > " + std::to_string(FIRMWARE_AREA_SIZE) + " (strip the library first: strip -o small.so " + a[1] + ")";
    // Writes straight to the port, so the fault settings do not touch the transfer, and the pace
    // comes from the sender rather than from pace_baud_. It captures this, so the sender has to be
    // stopped before the port closes, as stop does.
    auto send = [this](const Bytes &f, uint32_t pace) {
        {
            std::lock_guard<std::mutex> lk(mu_);
            record(false, f.data(), f.size());
        }
        port_.write(f.data(), f.size(), pace);
    };
    if (!selfupdate_.begin(std::move(lib), signed_image ? std::move(sig) : Bytes{}, restart, baud, send))
        return "ERR a self-update is already running";
    return "OK " + selfupdate_.status() + (signed_image ? " signature " + sig_path : "");
}

IOT_SIM_REGISTER_PEER("bike", BikeSim);

} // namespace sim
