/* The simulated BLE chip (see ble_chip.h); control verbs in docs/sim-ble.md. */
#include "sim/ble/ble_chip.h"

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "links/caret_frame.h"
#include "links/frame.h"
#include "sim/ble/phone_app.h"
#include "sim/bike/bike_sim.h"

namespace sim {
namespace {

// Reads the bytes the box writes to its BLE port and hands them to the current mode, either the
// application or the DFU bootloader. The application path cuts them into items, and on_item acts
// on each one, then stores it and wakes whoever waits for it. Control verbs, the phone app and the
// reader thread meet in state guarded by mu_, which is not recursive, so steps that take it
// themselves or write to the box run with it released. A separate process-wide lock guards the
// pointer through which the running chip is found.
constexpr size_t kMaxRecords = 10000;

// Guards g_chip. A user that got the chip through running_ble_chip keeps this locked while using
// it, so stop() blocks at its first step until that user is finished.
std::mutex g_chip_mu;
BleChip *g_chip = nullptr;

/* The chip's own queries: message id -> value name. */
struct ChipRow {
    uint16_t id;
    const char *key;
};
// Each key here also has an entry in the constructor's values_, so the lookup in answer_query
// finds a value and does not insert an empty one. A new row needs a default there too.
constexpr ChipRow kChipRows[] = {
    {0xf402, "voltage"}, {0xf404, "status"}, {0xf413, "version"}, {0xf414, "mac"},
    {0xf415, "eeprom"},  {0xf416, "connect"}, {0xf403, "acc"},    {0xf41a, "charging"},
};

const char *key_for(uint16_t id) {
    for (const ChipRow &r : kChipRows)
        if (r.id == id) return r.key;
    return nullptr;
}

/* Splits the box's bytes into items and hands each to the chip. */
class ApplicationMode : public ChipMode {
public:
    const char *name() const override { return "application"; }
    void on_bytes(BleChip &chip, const uint8_t *data, size_t len) override {
        for (size_t i = 0; i < len; ++i) {
            ChipItem k = lexer_.feed(data[i]);
            if (k != ChipItem::none) chip.on_item(k, lexer_.data(), lexer_.size());
        }
    }
    // Drops a partly received item after a quiet spell, so that its leftover bytes are not joined
    // to whatever the box sends next.
    void on_gap(BleChip &) override { lexer_.reset(); }

private:
    ChipLexer lexer_;
};

/* The DFU bootloader's view of the line: SLIP frames of the object protocol. */
class BootloaderMode : public ChipMode {
public:
    // This mode keeps no state of its own: the session lives in the chip's dfu_, which control
    // verbs also reach and which therefore stays under mu_.
    const char *name() const override { return "bootloader"; }
    void on_bytes(BleChip &chip, const uint8_t *data, size_t len) override { chip.dfu_bytes(data, len); }
    void on_gap(BleChip &chip) override { chip.dfu_gap(); }
};

constexpr uint8_t kCaretAlive = 0x20;
constexpr uint8_t kRestartIntoBootloader = 0x01; /* parameter of CARET_CMD_REBOOT */

/* The chip's answer to a caret: the same frame with the answer command. */
Bytes caret_answer(const uint8_t *f, size_t len, uint8_t command) {
    Bytes out(len);
    // The payload starts after the four leading bytes, the last of which is the command. The
    // buffer shrinks to the length caret_build returns, and callers send nothing when that leaves
    // it empty.
    out.resize(links::caret_build(out.data(), out.size(), command, f + 4, len - CARET_OVERHEAD));
    return out;
}

std::string hex(const Bytes &b) { return to_hex(b.data(), b.size()); }

} // namespace

BleChip *running_ble_chip(std::unique_lock<std::mutex> &hold) {
    // The lock stays held even when null is returned, until the caller releases hold. The caller
    // must not already own this mutex, since taking it a second time would block on itself.
    hold = std::unique_lock<std::mutex>(g_chip_mu);
    return g_chip;
}

BleChip::BleChip() : app_mode_(new ApplicationMode), boot_mode_(new BootloaderMode) {
    values_ = {
        {"voltage", {0x0E, 0x42}},         /* 3650, sent high byte first */
        {"status", {0x01}},                /* main battery present */
        {"version", {0x01, 0x00, 0x03, 0x00}},
        {"mac", {0xC8, 0x47, 0x8C, 0x10, 0x20, 0x30}},
        {"connect", {0x01}},
        {"eeprom", {0x01}},
        {"acc", {0x00, 0x00}},
        {"charging", {0x00, 0x00}},
    };
}

BleChip::~BleChip() { stop(); }

bool BleChip::start(const std::string &root) {
    if (running_.load()) return true;
    if (!port_.open(root, "/dev/ttyHSL2")) return false;
    running_.store(true);
    reader_ = std::thread(&BleChip::reader_loop, this);
    std::lock_guard<std::mutex> lk(g_chip_mu);
    // Published after the port is open and the reader started, so whoever finds the chip here can
    // write through it at once.
    g_chip = this;
    return true;
}

void BleChip::stop() {
    {
        std::lock_guard<std::mutex> lk(g_chip_mu);
        // Unregistering comes first, so no new user can find the chip while it shuts down. The
        // comparison leaves another instance's registration alone.
        if (g_chip == this) g_chip = nullptr;
    }
    // The exchange lets one caller do the shutdown; a repeated stop(), such as the destructor's
    // after an explicit one, returns here. The reader is joined before the port closes because it
    // may still be reading from it.
    if (!running_.exchange(false)) return;
    if (reader_.joinable()) reader_.join();
    port_.close();
}

void BleChip::reader_loop() {
    uint8_t in[512];
    while (running_.load()) {
        // Handed to read() unlocked, and kept in this scope so that it is released after the bytes
        // have been handled, at the end of each pass. handled_all() depends on that span.
        std::unique_lock<std::mutex> handling(handling_mu_, std::defer_lock);
        int n = port_.read(in, sizeof in, 100, &handling);
        if (n < 0) break;
        ChipMode *mode;
        {
            std::lock_guard<std::mutex> lk(mu_);
            // The bootloader outranks a mode plugged in with set_mode, which outranks the
            // application mode. The choice is made once per read, so a switch made while handling
            // a chunk applies from the next one. mu_ is released before the mode runs because its
            // steps lock it again.
            mode = in_bootloader_ ? boot_mode_.get() : mode_ ? mode_.get() : app_mode_.get();
        }
        if (n == 0)
            mode->on_gap(*this);
        else
            mode->on_bytes(*this, in, size_t(n));
    }
}

bool BleChip::handled_all() {
    // Getting this lock means the reader is not halfway through a chunk, so an empty input queue
    // then proves that nothing is still being processed.
    std::lock_guard<std::mutex> lk(handling_mu_);
    return port_.unread_by_peer() == 0;
}

void BleChip::set_mode(std::unique_ptr<ChipMode> mode) {
    std::lock_guard<std::mutex> lk(mu_);
    mode_ = std::move(mode);
}

void BleChip::write_to_box(const uint8_t *data, size_t len) { port_.write(data, len); }

void BleChip::on_item(ChipItem kind, const uint8_t *data, size_t len) {
    /* act first, record after: whoever waits for the record finds its effects done */
    switch (kind) {
    // Byte 5 of a package is the length of the wrapped frame, which starts at byte 6.
    case ChipItem::package: deliver_to_app(data + 6, data[5]); break;
    case ChipItem::bus_frame:
        // Frames for other nodes get no answer but are still recorded below.
        if (links::frame_dst(data) == NODE_BLE) answer_query(data, len);
        break;
    case ChipItem::caret: on_caret(data, len); break;
    default: break;
    }
    std::lock_guard<std::mutex> lk(mu_);
    // Once 10000 records are held, further items still take effect but are not stored until
    // clear() makes room.
    if (records_.size() < kMaxRecords) records_.push_back({kind, Bytes(data, data + len)});
    cv_.notify_all();
}

void BleChip::answer_query(const uint8_t *f, size_t len) {
    const uint16_t id = links::frame_id(f), n = links::frame_len_field(f);
    (void)len;
    const char *key = key_for(id);
    if (!key) return;
    Bytes answer;
    {
        std::lock_guard<std::mutex> lk(mu_);
        // The payload length tells a setting from a query: 0xf403 with two bytes replaces the
        // stored "acc" value, while 0xf403 with none asks for it. Silence suppresses answers, but
        // settings are still stored.
        if (n >= 2 && (id == 0xf403 || id == 0xf41a)) {
            values_[key] = Bytes(f + FRAME_OFF_PAYLOAD, f + FRAME_OFF_PAYLOAD + 2); /* a setting: no answer */
        } else if (n == 0 && !silent_) {
            const Bytes &v = values_[key];
            answer.resize(v.size() + FRAME_OVERHEAD);
            // The asker's source address becomes the destination. The default voltage, for
            // example, gives a frame of FRAME_OVERHEAD plus two bytes.
            links::frame_build(answer.data(), answer.size(), links::frame_src(f), NODE_BLE, id, v.data(), v.size());
        }
    }
    if (id == 0xf403 && n >= 1) notify_bike_key_line(f[FRAME_OFF_PAYLOAD] != 0); /* 01 00 presses, 00 00 releases */
    if (!answer.empty()) write_to_box(answer.data(), answer.size());
}

void BleChip::on_caret(const uint8_t *f, size_t len) {
    switch (f[3]) {
    case CARET_CMD_FORWARD: deliver_forward_to_app(f + 4, len - CARET_OVERHEAD); break;
    case CARET_CMD_DISCONNECT: disconnect_app(); break;
    case kCaretAlive: {
        Bytes a = caret_answer(f, len, 0xB0);
        if (!a.empty()) write_to_box(a.data(), a.size());
        break;
    }
    case CARET_CMD_REBOOT:
        // The length is tested first because byte 4 is a parameter just when the frame is longer
        // than its fixed overhead. Any other reboot caret takes the path below, which counts a
        // reboot and stays out of the bootloader.
        if (len > CARET_OVERHEAD && f[4] == kRestartIntoBootloader) {
            // The answer goes out before the mode changes, and the app is dropped before mu_ is
            // taken.
            Bytes a = caret_answer(f, len, 0xD4);
            if (!a.empty()) write_to_box(a.data(), a.size());
            disconnect_app();
            std::lock_guard<std::mutex> lk(mu_);
            dfu_.start();
            in_bootloader_ = true;
            break;
        }
        {
            std::lock_guard<std::mutex> lk(mu_);
            ++reboots_;
        }
        disconnect_app();
        break;
    default: break; /* MAC query and watchdog: recorded only */
    }
}

bool BleChip::in_bootloader() {
    std::lock_guard<std::mutex> lk(mu_);
    return in_bootloader_;
}

std::vector<DfuBootloader::Image> BleChip::dfu_images() {
    std::lock_guard<std::mutex> lk(mu_);
    return dfu_.images();
}

void BleChip::dfu_bytes(const uint8_t *data, size_t len) {
    Bytes out;
    {
        std::lock_guard<std::mutex> lk(mu_);
        // Replies are collected in out under the lock and written after it is released.
        dfu_.feed(data, len, out);
        if (dfu_.restart_due()) in_bootloader_ = false;
    }
    if (!out.empty()) write_to_box(out.data(), out.size());
}

void BleChip::dfu_gap() {
    std::lock_guard<std::mutex> lk(mu_);
    // Checked on a quiet line as well, so the return to the application does not depend on the box
    // sending more bytes.
    if (dfu_.restart_due()) in_bootloader_ = false;
}

bool BleChip::set(const std::string &key, const std::string &text) {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = values_.find(key);
    // Unknown names are refused, so the set of names stays the one the constructor filled.
    if (it == values_.end()) return false;
    Bytes b;
    if (text.rfind("hex:", 0) == 0) {
        if (!parse_hex(text.substr(4), b) || b.empty() || b.size() > 200) return false;
    } else {
        uint32_t v = 0;
        if (!parse_number(text, &v)) return false;
        if (key == "voltage") {
            if (v > 0xFFFF) return false;
            // High byte first: "3700" is stored as 0E 74. For the other names a plain number
            // replaces the whole value with a single byte, so longer ones such as "mac" need the
            // hex: form.
            b = {uint8_t(v >> 8), uint8_t(v)};
        } else {
            if (v > 0xFF) return false;
            b = {uint8_t(v)};
        }
    }
    it->second = b;
    return true;
}

Bytes BleChip::value(const std::string &key) {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = values_.find(key);
    return it == values_.end() ? Bytes{} : it->second;
}

std::vector<ChipRecord> BleChip::records() {
    std::lock_guard<std::mutex> lk(mu_);
    return records_;
}

std::vector<Bytes> BleChip::frames() {
    std::lock_guard<std::mutex> lk(mu_);
    std::vector<Bytes> out;
    for (const ChipRecord &r : records_)
        if (r.kind == ChipItem::bus_frame) out.push_back(r.bytes);
    return out;
}

void BleChip::clear() {
    std::lock_guard<std::mutex> lk(mu_);
    records_.clear();
}

uint32_t BleChip::reboots() {
    std::lock_guard<std::mutex> lk(mu_);
    return reboots_;
}

bool BleChip::wait_record(ChipItem kind, int caret_cmd, int wait_ms) {
    std::unique_lock<std::mutex> lk(mu_);
    // Records already in the list count too, so call clear() first to wait for a fresh item. The
    // command filter compares byte 3, where a caret frame carries its command.
    return cv_.wait_for(lk, std::chrono::milliseconds(wait_ms), [&] {
        for (const ChipRecord &r : records_)
            if (r.kind == kind && (caret_cmd < 0 || (r.bytes.size() > 3 && r.bytes[3] == caret_cmd))) return true;
        return false;
    });
}

std::string BleChip::control(const std::vector<std::string> &a) {
    const std::string verb = a.empty() ? "" : a[0];
    if (verb == "set" && a.size() == 3) return set(a[1], a[2]) ? "OK" : "ERR set <name> <number|hex:..>";
    if (verb == "get" && a.size() == 2) {
        Bytes v = value(a[1]);
        // Empty can stand for "unknown name" because set() refuses empty values and settings from
        // the box store two bytes.
        return v.empty() ? "ERR no value " + a[1] : "OK hex:" + hex(v);
    }
    if (verb == "keys") {
        std::lock_guard<std::mutex> lk(mu_);
        std::string out = "OK";
        for (auto &[k, v] : values_) out += " " + k;
        return out;
    }
    if (verb == "records" || verb == "frames" || verb == "packages" || verb == "carets") {
        std::ostringstream s;
        // Works on a copy, so mu_ is not held while the text is built. The pointers in shown refer
        // into this copy, which must stay unchanged until the output is done.
        std::vector<ChipRecord> all = records();
        std::vector<const ChipRecord *> shown;
        for (const ChipRecord &r : all) {
            // Unlike the frames() method, the filtered verbs also list the malformed items of
            // their kind.
            bool want = verb == "records" || (verb == "frames" && (r.kind == ChipItem::bus_frame || r.kind == ChipItem::bad_frame)) ||
                        (verb == "packages" && (r.kind == ChipItem::package || r.kind == ChipItem::bad_package)) ||
                        (verb == "carets" && (r.kind == ChipItem::caret || r.kind == ChipItem::bad_caret));
            if (want) shown.push_back(&r);
        }
        s << "OK " << shown.size();
        for (const ChipRecord *r : shown) s << " " << chip_item_name(r->kind) << ":" << hex(r->bytes);
        return s.str();
    }
    if (verb == "clear") {
        clear();
        return "OK";
    }
    if (verb == "silence" && a.size() == 2 && (a[1] == "on" || a[1] == "off")) {
        std::lock_guard<std::mutex> lk(mu_);
        silent_ = a[1] == "on";
        return "OK";
    }
    if (verb == "send" && a.size() >= 2) {
        std::string text;
        // The words are joined before parsing, so "send 41 54" and "send 4154" give the same two
        // bytes.
        for (size_t i = 1; i < a.size(); ++i) text += a[i];
        Bytes b;
        if (!parse_hex(text, b) || b.empty() || b.size() > 4096) return "ERR send <hex bytes>";
        write_to_box(b.data(), b.size());
        return "OK";
    }
    // Must come before the general "dfu" verb, which would pass "enter" on to the bootloader's own
    // control. Unlike the caret, this way in sends no answer to the box and leaves the app
    // connected.
    if (verb == "dfu" && a.size() == 2 && a[1] == "enter") {
        std::lock_guard<std::mutex> lk(mu_);
        dfu_.start();
        in_bootloader_ = true;
        return "OK";
    }
    if (verb == "dfu") {
        std::lock_guard<std::mutex> lk(mu_);
        return dfu_.control(std::vector<std::string>(a.begin() + 1, a.end()));
    }
    if (verb == "status") {
        std::lock_guard<std::mutex> lk(mu_);
        std::ostringstream s;
        // Uses the same precedence as reader_loop; keep the two in step.
        s << "OK mode=" << (in_bootloader_ ? boot_mode_->name() : mode_ ? mode_->name() : app_mode_->name()) << " reboots=" << reboots_
          << " silent=" << (silent_ ? 1 : 0) << " records=" << records_.size();
        return s.str();
    }
    return "ERR verbs: set get keys records frames packages carets clear silence send dfu status";
}

IOT_SIM_REGISTER_PEER("ble", BleChip);

} // namespace sim
