/* The simulated phone app (see phone_app.h); control verbs in docs/sim-ble.md. */
#include "sim/ble/phone_app.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "links/frame.h"
#include "sim/ble/ble_chip.h"

namespace sim {
namespace {

// Plays the phone side of the BLE link: control() turns a text verb into a bus frame, writes it to
// the box through the running chip and returns the decoded answer as one line. The answer comes
// back on another path: the chip calls deliver_to_app(), which finds the running app through
// g_app, and on_frame() records the frame and wakes the waiting request(). Matching is by message
// id over the recorded frames, so request() and the chip's callbacks share received_ under mu_.
// start() must have registered the app before anything can reach it.
constexpr size_t kMaxKept = 10000;

// Guards g_app and is held for the whole of a delivery, not just while the pointer is read. The
// deliver functions take this lock first and the app's mu_ inside it; code that holds mu_ must
// therefore not take g_app_mu, or two threads could block each other.
std::mutex g_app_mu;
PhoneApp *g_app = nullptr;

// Decides how control() treats a word after the command name: none rejects it, byte and text allow
// it to be left out, and byte_required answers with a usage line when it is missing.
enum class Arg : uint8_t { none, byte, text, byte_required };

/* The app's named commands: destination, id, fixed payload, optional argument, answer id. */
struct AppCommand {
    const char *name;
    uint8_t dst;
    uint16_t id;
    uint8_t payload[2];
    // How many of the two payload bytes are sent; rows with 0 start from an empty payload,
    // whatever the array holds.
    uint8_t payload_len;
    Arg arg;
    // The id request() waits for. It equals id in each row of the table, but is kept apart so that
    // a row can expect a different one.
    uint16_t answer_id;
    const char *help;
};

// A new row is enough to add a command: control() looks the verb up here and help prints the row.
// The fixed verbs such as "send" and "status" are tested before the table, so a row should not
// reuse their names.
constexpr AppCommand kCommands[] = {
    {"lock", NODE_DISPLAY, 0xf103, {0x01, 0x00}, 2, Arg::none, 0xf103, "lock the motor (control frame, bit 0)"},
    {"unlock", NODE_DISPLAY, 0xf103, {0x00, 0x00}, 2, Arg::none, 0xf103, "unlock the motor"},
    {"imei", NODE_BOX, 0xf400, {}, 0, Arg::none, 0xf400, "the box's IMEI"},
    {"working-mode", NODE_BOX, 0xf401, {}, 0, Arg::byte, 0xf401, "read, or set with a value"},
    {"iccid", NODE_BOX, 0xf408, {}, 0, Arg::none, 0xf408, "the SIM's ICCID"},
    {"gps-signal", NODE_BOX, 0xf409, {}, 0, Arg::none, 0xf409, "GNSS signal figure"},
    {"position", NODE_BOX, 0xf40a, {}, 0, Arg::none, 0xf40a, "longitude, latitude * 1e6"},
    {"signal", NODE_BOX, 0xf40b, {}, 0, Arg::none, 0xf40b, "LTE signal quality"},
    {"accel", NODE_BOX, 0xf40c, {}, 0, Arg::none, 0xf40c, "accelerometer x, y, z * 10000"},
    {"gd-version", NODE_BOX, 0xf40d, {}, 0, Arg::none, 0xf40d, "the GD32's software version"},
    {"ble-version", NODE_BOX, 0xf413, {}, 0, Arg::none, 0xf413, "the BLE chip's version"},
    {"mac", NODE_BOX, 0xf414, {}, 0, Arg::none, 0xf414, "the BLE chip's MAC"},
    {"sn", NODE_BOX, 0xf417, {}, 0, Arg::none, 0xf417, "the module serial number"},
    {"version", NODE_BOX, 0xf418, {}, 0, Arg::none, 0xf418, "the box's version"},
    {"lte", NODE_BOX, 0xf419, {}, 0, Arg::none, 0xf419, "LTE data status"},
    {"model", NODE_BOX, 0xf41b, {}, 0, Arg::none, 0xf41b, "the box's model"},
    {"test-mode", NODE_BOX, 0xf41d, {}, 0, Arg::byte, 0xf41d, "read, or set with a value"},
    {"url", NODE_BOX, 0xf42e, {}, 0, Arg::text, 0xf42e, "read the broker address, or switch to host:port"},
    {"voltage", NODE_BOX, 0xf402, {}, 0, Arg::none, 0xf402, "the pack voltage (asked of the chip)"},
    {"battery-status", NODE_BOX, 0xf404, {}, 0, Arg::byte_required, 0xf404, "tell the box a main-battery status"},
};

const AppCommand *find_command(const std::string &name) {
    for (const AppCommand &c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// The buffer is sized exactly for payload plus framing, and the source is fixed to NODE_APP, so
// the caller picks only destination, id and payload.
Bytes app_frame(uint8_t dst, uint16_t id, const Bytes &payload) {
    Bytes f(payload.size() + FRAME_OVERHEAD);
    links::frame_build(f.data(), f.size(), dst, NODE_APP, id, payload.data(), payload.size());
    return f;
}

// Starts at the highest byte and shifts down to the first: for 34 12 and n = 2, v is 0x12, then
// 0x1234. The result holds 32 bits, so n must not exceed 4, and the caller must have checked that
// n bytes are there.
uint32_t le(const uint8_t *p, size_t n) {
    uint32_t v = 0;
    for (size_t i = n; i-- > 0;) v = v << 8 | p[i];
    return v;
}

/* The numbers an answer carries, as the app reads them (little-endian fields): "" for answers
 * without numbers or too short for them. */
std::string answer_numbers(uint16_t id, const uint8_t *p, size_t n) {
    // Starts as an empty string, so an unlisted id or a payload below its case's minimum length
    // falls through and returns "".
    char out[96] = "";
    // The cast to signed keeps negative coordinates and accelerations negative. For a longitude,
    // bytes 40 42 0F 00 give 1000000, which prints as 1.000000 after the division by 1e6.
    auto s32 = [&](size_t off) { return int32_t(le(p + off, 4)); };
    switch (id) {
    case 0xf402: if (n >= 2) snprintf(out, sizeof out, " voltage=%u", le(p, 2)); break;
    case 0xf409: if (n >= 2) snprintf(out, sizeof out, " gnss_signal=%u", le(p, 2)); break;
    case 0xf40b: if (n >= 1) snprintf(out, sizeof out, " csq=%u", p[0]); break;
    case 0xf419: if (n >= 1) snprintf(out, sizeof out, " lte=%u", p[0]); break;
    case 0xf404: if (n >= 1) snprintf(out, sizeof out, " main_battery=%u", p[0]); break;
    case 0xf401: if (n >= 1) snprintf(out, sizeof out, " working_mode=%u", p[0]); break;
    case 0xf41d: if (n >= 1) snprintf(out, sizeof out, " test_mode=%u", p[0]); break;
    case 0xf40a:
        if (n >= 8) snprintf(out, sizeof out, " lon=%.6f lat=%.6f", s32(0) / 1e6, s32(4) / 1e6);
        break;
    case 0xf40c:
        if (n >= 12) snprintf(out, sizeof out, " x=%.4f y=%.4f z=%.4f", s32(0) / 1e4, s32(4) / 1e4, s32(8) / 1e4);
        break;
    default: break;
    }
    return out;
}

bool printable(const uint8_t *p, size_t n) {
    // An empty payload counts as not printable, which keeps describe_app_frame() from adding an
    // empty text="" field.
    if (n == 0) return false;
    for (size_t i = 0; i < n; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
    return true;
}

} // namespace

std::string describe_app_frame(const Bytes &f) {
    // Must come first: the header reads below need a whole frame, and the unsigned subtraction for
    // n would wrap round on a shorter one.
    if (f.size() < FRAME_OVERHEAD) return "short frame";
    char head[64];
    snprintf(head, sizeof head, "id=0x%04x src=0x%02x dst=0x%02x", links::frame_id(f.data()), links::frame_src(f.data()),
             links::frame_dst(f.data()));
    const uint8_t *p = f.data() + FRAME_OFF_PAYLOAD;
    const size_t n = f.size() - FRAME_OVERHEAD;
    std::string out = std::string(head) + " payload=" + to_hex(p, n) + answer_numbers(links::frame_id(f.data()), p, n);
    if (printable(p, n)) out += " text=\"" + std::string(p, p + n) + "\"";
    // Only bit 0 of the first payload byte counts, so 01 00 shows locked=1 and 00 00 shows
    // locked=0.
    if (links::frame_id(f.data()) == 0xf103 && n >= 1) out += std::string(" locked=") + ((p[0] & 1) ? "1" : "0");
    return out;
}

void deliver_to_app(const uint8_t *frame, size_t len) {
    std::lock_guard<std::mutex> lk(g_app_mu);
    if (g_app) g_app->on_frame(frame, len);
}

void deliver_forward_to_app(const uint8_t *data, size_t len) {
    std::lock_guard<std::mutex> lk(g_app_mu);
    if (g_app) g_app->on_forward(data, len);
}

void disconnect_app() {
    std::lock_guard<std::mutex> lk(g_app_mu);
    if (g_app) g_app->on_disconnect();
}

PhoneApp::~PhoneApp() { stop(); }

bool PhoneApp::start(const std::string &) {
    std::lock_guard<std::mutex> lk(g_app_mu);
    // The app has no thread or port of its own; being registered here is all that running means. A
    // later start() of another instance takes the place over.
    g_app = this;
    return true;
}

void PhoneApp::stop() {
    std::lock_guard<std::mutex> lk(g_app_mu);
    // The comparison keeps an older instance from unregistering a newer one. Since deliveries run
    // under g_app_mu, none is still inside this object once stop() has returned, which the
    // destructor relies on.
    if (g_app == this) g_app = nullptr;
}

void PhoneApp::on_frame(const uint8_t *frame, size_t len) {
    std::lock_guard<std::mutex> lk(mu_);
    // At the limit the frames already kept stay and new ones are not recorded, so indexes into
    // received_ remain valid as it grows.
    if (received_.size() < kMaxKept) received_.emplace_back(frame, frame + len);
    cv_.notify_all();
}

void PhoneApp::on_forward(const uint8_t *data, size_t len) {
    std::lock_guard<std::mutex> lk(mu_);
    if (forwarded_.size() < kMaxKept) forwarded_.emplace_back(data, data + len);
    cv_.notify_all();
}

void PhoneApp::on_disconnect() {
    std::lock_guard<std::mutex> lk(mu_);
    connected_ = false;
}

std::optional<Bytes> PhoneApp::request(const Bytes &frame, uint16_t answer_id, int wait_ms) {
    /* Like a real app, ask again when no answer comes: the box discards input it has not read
     * yet whenever it writes, so a frame that crosses one of its writes is lost. */
    constexpr int kAttempts = 3;
    size_t seen;
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (!connected_) return std::nullopt;
        // Taken before the first write, so an answer that arrives before the wait begins is still
        // found, while older frames with the same id are ignored. It is not taken again for a
        // repeat, so a late answer to an earlier attempt also counts.
        seen = received_.size();
    }
    std::optional<Bytes> answer;
    for (int attempt = 0; attempt < kAttempts && !answer; ++attempt) {
        {
            // The inner scope lets go of the lock handed over in hold before the wait starts;
            // otherwise it would stay held for the whole time-out.
            std::unique_lock<std::mutex> hold;
            BleChip *chip = running_ble_chip(hold);
            if (!chip) return std::nullopt;
            chip->write_to_box(frame.data(), frame.size());
        }
        std::unique_lock<std::mutex> lk(mu_);
        // Each attempt gets a third of the time: the default 2000 ms gives 666 ms per attempt. The
        // predicate looks at the list itself, so a wake-up for an unrelated frame just continues
        // the wait.
        cv_.wait_for(lk, std::chrono::milliseconds(wait_ms / kAttempts), [&] {
            for (size_t i = seen; i < received_.size(); ++i)
                if (received_[i].size() >= FRAME_OVERHEAD && links::frame_id(received_[i].data()) == answer_id) {
                    answer = received_[i];
                    return true;
                }
            return false;
        });
    }
    return answer;
}

bool PhoneApp::send(const Bytes &frame) {
    if (!connected()) return false;
    std::unique_lock<std::mutex> hold;
    BleChip *chip = running_ble_chip(hold);
    if (!chip) return false;
    chip->write_to_box(frame.data(), frame.size());
    return true;
}

std::vector<Bytes> PhoneApp::received() {
    std::lock_guard<std::mutex> lk(mu_);
    return received_;
}

std::vector<Bytes> PhoneApp::forwarded() {
    std::lock_guard<std::mutex> lk(mu_);
    return forwarded_;
}

bool PhoneApp::connected() {
    std::lock_guard<std::mutex> lk(mu_);
    return connected_;
}

void PhoneApp::clear() {
    std::lock_guard<std::mutex> lk(mu_);
    received_.clear();
    forwarded_.clear();
}

std::string PhoneApp::control(const std::vector<std::string> &a) {
    const std::string verb = a.empty() ? "" : a[0];
    // Copied under the lock, which is then released, because request() and several branches below
    // lock mu_ themselves and a std::mutex cannot be locked twice by one thread.
    int wait;
    {
        std::lock_guard<std::mutex> lk(mu_);
        wait = wait_ms_;
    }
    auto answer_line = [](const std::optional<Bytes> &ans) {
        return ans ? "OK " + describe_app_frame(*ans) : std::string("ERR no answer");
    };
    if (verb == "send" && a.size() >= 2) {
        std::string text;
        // Joins the remaining words, so the frame may be typed with spaces between its bytes.
        for (size_t i = 1; i < a.size(); ++i) text += a[i];
        Bytes f;
        if (!parse_hex(text, f) || f.size() < FRAME_OVERHEAD || f.size() > 256) return "ERR send <frame hex>";
        // A frame that fails the check is sealed with its payload length, the total less the
        // framing, instead of being refused; one that already passes is sent exactly as typed.
        if (links::frame_check(f.data(), f.size()) != links::FrameCheck::ok) links::frame_seal(f.data(), f.size() - FRAME_OVERHEAD);
        /* the answer carries the request's id, or 0xf103 for a control frame */
        uint16_t id = links::frame_id(f.data());
        return answer_line(request(f, id, wait));
    }
    if (verb == "frame" && a.size() >= 3) {
        uint32_t dst = 0, id = 0;
        Bytes payload;
        if (!parse_number(a[1], &dst, 0xFF) || !parse_number(a[2], &id, 0xFFFF) ||
            (a.size() > 3 && !parse_hex(a[3], payload)) || payload.size() > 200)
            return "ERR frame <dst> <id> [payload hex]";
        return answer_line(request(app_frame(uint8_t(dst), uint16_t(id), payload), uint16_t(id), wait));
    }
    if (verb == "frames") {
        std::ostringstream s;
        std::vector<Bytes> all = received();
        s << "OK " << all.size();
        for (const Bytes &f : all) s << " " << to_hex(f.data(), f.size());
        return s.str();
    }
    if (verb == "forwarded") {
        std::ostringstream s;
        std::vector<Bytes> all = forwarded();
        s << "OK " << all.size();
        for (const Bytes &f : all) s << " " << to_hex(f.data(), f.size());
        return s.str();
    }
    if (verb == "clear") {
        clear();
        return "OK";
    }
    if (verb == "connect") {
        std::lock_guard<std::mutex> lk(mu_);
        // Undoes on_disconnect(); until then request() and send() give up before they write
        // anything.
        connected_ = true;
        return "OK";
    }
    if (verb == "status") {
        std::lock_guard<std::mutex> lk(mu_);
        return "OK connected=" + std::string(connected_ ? "1" : "0") + " received=" + std::to_string(received_.size()) +
               " forwarded=" + std::to_string(forwarded_.size()) + " wait_ms=" + std::to_string(wait_ms_);
    }
    if (verb == "wait" && a.size() == 2) {
        int ms = std::atoi(a[1].c_str());
        if (ms <= 0 || ms > 60000) return "ERR wait <ms 1..60000>";
        std::lock_guard<std::mutex> lk(mu_);
        wait_ms_ = ms;
        return "OK";
    }
    if (const AppCommand *c = find_command(verb)) {
        // The fixed bytes come first. A byte argument is appended to them, whereas a text argument
        // replaces the payload; with no argument the payload goes out as the table has it, which
        // for the optional commands is the empty read request.
        Bytes payload(c->payload, c->payload + c->payload_len);
        if (a.size() == 1 && c->arg == Arg::byte_required)
            return std::string("ERR usage: app ") + c->name + " BYTE (0..255)";
        if (a.size() > 1 && (c->arg == Arg::byte || c->arg == Arg::byte_required)) {
            uint32_t v = 0;
            if (!parse_number(a[1], &v, 0xFF)) return std::string("ERR ") + c->name + " takes a byte 0..255, not " + a[1];
            payload.push_back(uint8_t(v));
        } else if (a.size() > 1 && c->arg == Arg::text) {
            if (a[1].size() > 200) return std::string("ERR ") + c->name + " [text]";
            payload.assign(a[1].begin(), a[1].end());
        } else if (a.size() > 1) {
            return std::string("ERR ") + c->name + " takes no argument";
        }
        return answer_line(request(app_frame(c->dst, c->id, payload), c->answer_id, wait));
    }
    if (verb != "help")
        return "ERR unknown verb " + (verb.empty() ? std::string("(none)") : verb) + "; app help lists them";
    std::string out = "OK";
    out += "\tsend <frame hex>\tframe <dst> <id> [payload hex]\tframes\tforwarded\tclear\tconnect\tstatus\twait <ms>";
    for (const AppCommand &c : kCommands)
        out += std::string("\t") + c.name + (c.arg == Arg::byte ? " [byte]" : c.arg == Arg::byte_required ? " BYTE" : c.arg == Arg::text ? " [text]" : "") + "  " + c.help;
    return out;
}

IOT_SIM_REGISTER_PEER("app", PhoneApp);

} // namespace sim
