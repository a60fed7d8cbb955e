/* The simulated factory tester (see factory_tester.h); control verbs in docs/sim-ble.md. */
#include "sim/factory/factory_tester.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "links/assembler.h"
#include "links/frame.h"
#include "sim/bike/frame_pump.h"

namespace sim {
namespace {

// Walks a box through a fixed factory sequence over a serial port and reports a pass or fail for
// each step. run() takes the steps from sequence(), sends each through exchange() and has
// accepts() judge the payload; some steps also compare an LED file under the root directory. A
// reader thread started by start() assembles incoming frames into frames_, and exchange(), on the
// caller's thread, waits there for the matching id. frames_ is shared under mu_ and signalled
// through cv_, so start() must have succeeded before a run can see answers.
constexpr size_t kMaxFrames = 10000;
constexpr links::LinkSizing kTesterSizing{"sim dealer", links::LengthRule::le16_at_5, 100, 2100};

/* What a step accepts as a pass. */
enum class Expect : uint8_t {
    exact,     /* the payload equals want */
    text,      /* printable text of at least min bytes */
    length,    /* exactly min payload bytes */
    first_set, /* at least min bytes, the first one not 0 */
    bytes,     /* at least min payload bytes */
    status,    /* a self-test status: [s != 0, 0], or no answer when there is none to report */
};

struct Step {
    const char *name;
    uint16_t id;
    Bytes payload;
    Expect expect;
    Bytes want;
    // Read according to expect: a lower bound for text, bytes, first_set and status, the precise
    // size for length, and unused for exact, which compares with want.
    size_t min;
    const char *led; /* LED file the step checks afterwards ("" for none) */
    const char *led_value;
};

// Built once on first use. run() relies on the order: the enter row must be first, because with
// factory mode not yet entered only the first row is let through. A row put ahead of it would run,
// and the enter row would then be skipped. The leave row, recognised by id 0xf41f with payload 00,
// belongs at the end.
const std::vector<Step> &sequence() {
    static const std::vector<Step> steps = {
        {"enter factory mode", 0xf41f, {0x01}, Expect::exact, {0x01, 0x00}, 0, "", ""},
        {"box version", 0xf418, {}, Expect::exact, {1, 2, 3, 6}, 0, "", ""},
        {"model", 0xf41b, {}, Expect::exact, {'N', 'B', 'o', 'x', '2', '0'}, 0, "", ""},
        {"serial number", 0xf417, {}, Expect::text, {}, 5, "", ""},
        {"IMEI", 0xf400, {}, Expect::text, {}, 10, "", ""},
        {"ICCID", 0xf408, {}, Expect::text, {}, 5, "", ""},
        {"LTE calibration", 0xf421, {}, Expect::status, {}, 2, "", ""},
        {"PCBA test 1", 0xf422, {}, Expect::status, {}, 2, "", ""},
        {"PCBA test 2", 0xf423, {}, Expect::status, {}, 2, "", ""},
        {"GNSS position", 0xf40a, {}, Expect::length, {}, 8, "", ""},
        {"GNSS satellites above 25 dB-Hz", 0xf420, {25}, Expect::length, {}, 2, "", ""},
        {"GNSS signal", 0xf409, {}, Expect::length, {}, 2, "", ""},
        {"LTE signal", 0xf40b, {}, Expect::length, {}, 1, "", ""},
        {"LTE cell", 0xf419, {}, Expect::first_set, {}, 12, "", ""},
        {"gyroscope", 0xf40c, {}, Expect::length, {}, 12, "", ""},
        {"accelerometer", 0xf424, {}, Expect::length, {}, 12, "", ""},
        {"network LED", 0xf426, {0x01, 0x00}, Expect::exact, {0x01, 0x00}, 0, "net_led", "1"},
        {"GNSS LED", 0xf427, {0x01, 0x00}, Expect::exact, {0x01, 0x00}, 0, "gps_led", "0"},
        {"GD32 version", 0xf40d, {}, Expect::bytes, {}, 1, "", ""},
        {"GD32 boot version", 0x0003, {}, Expect::bytes, {}, 1, "", ""},
        {"BLE version", 0xf413, {}, Expect::length, {}, 4, "", ""},
        {"BLE MAC", 0xf414, {}, Expect::length, {}, 6, "", ""},
        {"backup battery voltage", 0xf402, {}, Expect::length, {}, 2, "", ""},
        {"CAN test", 0xf425, {0x01, 0x00}, Expect::first_set, {}, 2, "", ""},
        {"leave factory mode", 0xf41f, {0x00}, Expect::exact, {0x00, 0x00}, 0, "", ""},
    };
    return steps;
}

bool printable(const Bytes &b) {
    for (uint8_t c : b)
        if (c < 0x20 || c > 0x7E) return false;
    // Empty is not printable, so a text step cannot pass on an empty payload and describe() adds
    // no empty quotes.
    return !b.empty();
}

std::string describe(const Bytes &p) {
    std::string d = p.empty() ? "(empty)" : to_hex(p.data(), p.size());
    if (printable(p)) d += " \"" + std::string(p.begin(), p.end()) + "\"";
    return d;
}

// Sets why only when the payload is refused; run() appends it to the detail of a failed step.
bool accepts(const Step &s, const Bytes &p, std::string *why) {
    switch (s.expect) {
    case Expect::exact:
        if (p == s.want) return true;
        *why = "expected " + to_hex(s.want.data(), s.want.size());
        return false;
    case Expect::text:
        if (p.size() >= s.min && printable(p)) return true;
        *why = "expected text of at least " + std::to_string(s.min) + " characters";
        return false;
    case Expect::length:
        if (p.size() == s.min) return true;
        *why = "expected " + std::to_string(s.min) + " bytes";
        return false;
    case Expect::bytes:
        if (p.size() >= s.min) return true;
        *why = "expected at least " + std::to_string(s.min) + " bytes";
        return false;
    case Expect::status:
    // Shared with status, since a self-test answer passes on the same terms: 01 00 is accepted
    // with min 2, while 00 00 and a lone 01 are not. The size is tested first, so p[0] is not read
    // from an empty payload.
    case Expect::first_set:
        if (p.size() >= s.min && p[0] != 0) return true;
        *why = "expected " + std::to_string(s.min) + " bytes, the first not 0";
        return false;
    }
    return false;
}

// getline drops the line end, so a file holding "1" and a newline compares equal to "1". A file
// that cannot be opened gives an empty string, which matches neither expected value and fails the
// step.
std::string read_led(const std::string &root, const char *name) {
    std::ifstream f(root + "/sys/bus/platform/drivers/ledctrl/" + name);
    std::string v;
    std::getline(f, v);
    return v;
}

} // namespace

std::string factory_table(const std::vector<FactoryStepResult> &results) {
    std::string out;
    for (const FactoryStepResult &r : results) {
        char line[96];
        snprintf(line, sizeof line, "%s  %-32s ", r.pass ? "PASS" : "FAIL", r.name.c_str());
        // The detail is added outside the fixed buffer, so a long payload dump is not cut off;
        // only the name column, padded to 32 characters, goes through snprintf.
        out += std::string(line) + r.detail + "\n";
    }
    return out;
}

FactoryTester::~FactoryTester() { stop(); }

bool FactoryTester::start(const std::string &root) {
    if (running_.load()) return true;
    if (!port_.open(root, "/dev/ttyHSL3")) return false;
    root_ = root;
    // Set before the thread starts, because the reader is handed this flag and stop() acts only
    // when it is true. If the port cannot be opened the flag stays false and start() can be called
    // again.
    running_.store(true);
    reader_ = std::thread(&FactoryTester::reader_loop, this);
    return true;
}

void FactoryTester::stop() {
    // The exchange lets just one caller do the shutdown and makes a second stop(), such as the
    // destructor's, return at once. The flag is cleared before the wake so that the woken reader
    // finds it false, and the port is closed only after the join, when the reader no longer uses
    // it.
    if (!running_.exchange(false)) return;
    port_.wake();
    if (reader_.joinable()) reader_.join();
    port_.close();
}

void FactoryTester::reader_loop() {
    // Declared before the assembler, which works in this memory, so it is destroyed after it.
    Bytes buf(kTesterSizing.capacity);
    links::FrameAssembler a(kTesterSizing, buf.data());
    pump_frames(port_, a, running_, [this](const uint8_t *f, size_t len) {
        std::lock_guard<std::mutex> lk(mu_);
        // Once the limit is reached, further frames are not recorded until clear() empties the
        // list.
        if (frames_.size() < kMaxFrames) frames_.emplace_back(f, f + len);
        cv_.notify_all();
    });
}

std::optional<Bytes> FactoryTester::exchange(uint16_t id, const Bytes &payload, int timeout_ms, int tries) {
    Bytes req(payload.size() + FRAME_OVERHEAD);
    links::frame_build(req.data(), req.size(), NODE_BOX, kTesterNode, id, payload.data(), payload.size());
    for (int t = 0; t < tries; ++t) {
        size_t seen;
        {
            std::lock_guard<std::mutex> lk(mu_);
            // Noted before sending, so that a fast answer cannot slip in unseen between the write
            // and the wait. It is taken afresh for each try, and only frames recorded from then on
            // are searched.
            seen = frames_.size();
        }
        inject(req);
        std::unique_lock<std::mutex> lk(mu_);
        std::optional<Bytes> answer;
        cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] {
            for (size_t i = seen; i < frames_.size(); ++i) {
                const Bytes &f = frames_[i];
                // The sender is not compared here: a frame with the right id from another node
                // ends the wait too, and run() then reports whose it was.
                if (links::frame_id(f.data()) == id && links::frame_dst(f.data()) == kTesterNode) {
                    answer = f;
                    return true;
                }
            }
            return false;
        });
        if (answer) return answer;
    }
    return std::nullopt;
}

std::vector<FactoryStepResult> FactoryTester::run(int timeout_ms) {
    std::vector<FactoryStepResult> results;
    bool entered = false;
    for (const Step &s : sequence()) {
        // Both ends of the sequence use id 0xf41f; only the payload tells leaving (00) from
        // entering (01).
        const bool leaving = s.id == 0xf41f && s.payload == Bytes{0x00};
        // An empty results list marks the first step, the only one allowed while entered is still
        // false. After a failed entry the middle steps are passed over and the leave step ends the
        // loop, so the table has a single row.
        if (!entered && !results.empty() && !leaving) continue; /* could not enter: nothing to test */
        if (!entered && leaving) break;
        FactoryStepResult r{s.name, false, ""};
        /* a box with nothing to report stays silent: one try is enough to see it */
        std::optional<Bytes> a = exchange(s.id, s.payload, timeout_ms, s.expect == Expect::status ? 1 : 3);
        // Silence is a pass only for status steps. An answer that does arrive is still judged by
        // accepts(), so 00 00 fails such a step.
        if (!a && s.expect == Expect::status) {
            r.pass = true;
            r.detail = "no answer: nothing to report";
        } else if (!a) {
            r.detail = "no answer after 3 tries";
        } else if (links::frame_src(a->data()) != NODE_BOX) {
            char why[48];
            snprintf(why, sizeof why, "answer from 0x%02x, not from the box", links::frame_src(a->data()));
            r.detail = why;
        } else {
            // Cuts the payload out of the frame by dropping the header and the last three bytes.
            Bytes p(a->begin() + FRAME_OFF_PAYLOAD, a->end() - 3);
            std::string why;
            r.pass = accepts(s, p, &why);
            r.detail = describe(p) + (r.pass ? "" : " (" + why + ")");
            // The LED is looked at only after the answer itself was accepted, and can then still
            // turn the pass into a fail. The value read goes into the detail either way.
            if (r.pass && s.led[0]) {
                std::string v = read_led(root_, s.led);
                r.detail += std::string(" ") + s.led + "=" + v;
                r.pass = v == s.led_value;
            }
        }
        // Only the enter step decides this; a later failed step is recorded and the run carries
        // on, so factory mode is still left at the end.
        if (s.id == 0xf41f && !leaving) entered = r.pass;
        results.push_back(std::move(r));
    }
    return results;
}

std::vector<Bytes> FactoryTester::frames() {
    std::lock_guard<std::mutex> lk(mu_);
    return frames_;
}

void FactoryTester::clear() {
    std::lock_guard<std::mutex> lk(mu_);
    frames_.clear();
}

std::string FactoryTester::control(const std::vector<std::string> &a) {
    const std::string verb = a.empty() ? "" : a[0];
    if (verb == "run") {
        // atoi gives 0 for a word that is not a number, which the range check below then refuses.
        int timeout = a.size() > 1 ? std::atoi(a[1].c_str()) : 1000;
        if (timeout <= 0 || timeout > 60000) return "ERR run [timeout ms per try, 1..60000]";
        std::vector<FactoryStepResult> results = run(timeout);
        size_t passed = 0;
        for (const FactoryStepResult &r : results) passed += r.pass;
        std::string table = factory_table(results);
        for (char &c : table)
            if (c == '\n') c = '\t'; /* one answer line; iot-sim prints each row on its own line */
        // The totals use the length of the sequence, not the number of rows: a run that could not
        // enter factory mode has one failed row and reports 0 of 25 steps passed.
        const bool ok = passed == results.size() && results.size() == sequence().size();
        return std::string(ok ? "OK" : "ERR") + " factory test: " + std::to_string(passed) + " of " +
               std::to_string(sequence().size()) + " steps passed\t" + table;
    }
    if (verb == "ask" && a.size() >= 2) {
        uint32_t id = 0;
        Bytes payload;
        if (!parse_number(a[1], &id, 0xFFFF) || (a.size() > 2 && !parse_hex(a[2], payload)) || payload.size() > 200)
            return "ERR ask <id> [payload hex]";
        // Uses the default three tries, so a silent box holds this verb for about 3 seconds. The
        // answer is printed as the whole frame, not just its payload.
        std::optional<Bytes> r = exchange(uint16_t(id), payload, 1000);
        return r ? "OK " + to_hex(r->data(), r->size()) : "ERR no answer";
    }
    if (verb == "frames") {
        std::ostringstream s;
        std::vector<Bytes> all = frames();
        s << "OK " << all.size();
        for (const Bytes &f : all) s << " rx:" << to_hex(f.data(), f.size());
        return s.str();
    }
    if (verb == "clear") {
        clear();
        return "OK";
    }
    if (verb == "send" && a.size() >= 2) {
        std::string hex;
        for (size_t i = 1; i < a.size(); ++i) hex += a[i];
        Bytes b;
        // The bytes go out as typed, with no framing added or checked, so this verb can also send
        // partial frames; ask builds a proper frame instead.
        if (!parse_hex(hex, b) || b.empty() || b.size() > 4096) return "ERR send <hex bytes>";
        inject(b);
        return "OK";
    }
    if (verb == "steps") {
        std::string out = "OK";
        for (const Step &s : sequence()) {
            char id[16];
            snprintf(id, sizeof id, "0x%04x", s.id);
            out += std::string("\t") + id + "  " + s.name;
        }
        return out;
    }
    return "ERR verbs: run [timeout ms], ask <id> [payload], steps, frames, clear, send <hex>";
}

IOT_SIM_REGISTER_PEER("factory", FactoryTester);

} // namespace sim
