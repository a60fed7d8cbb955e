/* The bike units' bootloaders (see bootloaders.h); control verbs in docs/bootloaders.md. */
#include "sim/bike/bootloaders.h"

#include <cstdio>
#include <cstdlib>

#include "links/frame.h"

namespace sim {
namespace {

// Answers bootloader requests for the display, motor and GD32, and two auxiliary mode requests.
// answer passes a frame to claim, which picks the unit by source, destination and id; unit_answer
// then runs the command against that unit's flash and mode. An update must enter the bootloader,
// erase, write, pass the CRC check and only then start the application. Faults set through control
// bend single steps of that path. Nothing here locks, so the caller must serialise access.
constexpr uint16_t kIdVersion = 0x0003;
constexpr uint16_t kIdBoot = 0x0007;
constexpr uint16_t kIdSlaveMaster = 0xFF12;
constexpr uint16_t kIdStandby = 0xF533;

/* Answer values of the 0x0007 commands. */
constexpr uint16_t kDone = 2, kFailed = 3, kStarted = 1, kNotStarted = 0;

// Sectors times sector size gives the region here: 120 * 0x800 = 0x3C000 bytes.
constexpr FlashGeometry kDisplayFlash{"display", 0x08004000, 1, 0x3C000, 0, 120, 0x800, 2048, false};
// Addresses count 16-bit words, so the 0x1C000 bytes take up only 0xE000 addresses from the base.
constexpr FlashGeometry kK20Flash{"k20", 0x3E8000, 2, 0x1C000, 1, 7, 0x4000, 2048, true};
constexpr FlashGeometry kHX40Flash{"hx40", 0x08005000, 1, 0x37000, 1, 7, 0x8000, 2048, false};
constexpr FlashGeometry kGd32Flash{"gd32", 0x08004000, 1, 0x1C000, 0, 112, 0x400, 1024, false};

// Swaps source and destination and keeps the id, so the answer goes back to whoever asked.
Bytes reply(const uint8_t *req, const uint8_t *payload, size_t n) {
    Bytes f(n + FRAME_OVERHEAD);
    links::frame_build(f.data(), f.size(), links::frame_src(req), links::frame_dst(req), links::frame_id(req), payload, n);
    return f;
}

Bytes value_reply(const uint8_t *req, uint16_t value) {
    uint8_t p[2];
    links::put_le16(p, 0, value);
    return reply(req, p, 2);
}

// Base 0 takes decimal, 0x hex and, with a leading zero, octal: "010" is 8. Trailing characters or
// an empty word make it fail.
bool parse_int(const std::string &s, long *v) {
    char *end = nullptr;
    *v = std::strtol(s.c_str(), &end, 0);
    return !s.empty() && end && *end == 0;
}

} // namespace

// Clears only the injected faults; flash, mode and counters stay. -1 means no failing sector or
// block.
void BootUnit::reset_faults() {
    version = 2;
    app_state_answers = 0;
    fail_sector = -1;
    fail_block = -1;
    bad_crc = false;
    refuse_start = 0;
    twice_ms = 0;
    pending_app_answers = 0;
}

// Both motor units sit at the same bus address, and motor_is_hx40_ decides which of them is in
// use. Each keeps its own flash and faults.
Bootloaders::Bootloaders()
    : display_("display", NODE_DISPLAY, NODE_BOOT, kDisplayFlash), k20_("k20", NODE_MOTOR, NODE_BOOT, kK20Flash),
      hx40_("hx40", NODE_MOTOR, NODE_BOOT, kHX40Flash), gd32_("gd32", NODE_GD32, NODE_BOX, kGd32Flash) {}

void Bootloaders::reset() {
    for (BootUnit *u : {&display_, &k20_, &hx40_, &gd32_}) {
        u->reset_faults();
        u->flash.wipe();
        u->mode = BootUnit::Mode::app;
        u->crc_checked = false;
        u->writes = u->erases = u->enters = 0;
    }
    motor_is_hx40_ = false;
    display_mode_ = 0;
    aux_refuse_ = short_answers_ = 0;
}

// True means the frame was claimed, even if no answer was added, as for the enter command; the
// caller must then not pass it to the bike model. repeat_ms_ is cleared first so that one unit's
// repeat does not carry over to the next frame.
bool Bootloaders::answer(const uint8_t *f, size_t len, std::vector<Bytes> &out) {
    const size_t before = out.size();
    repeat_ms_ = 0;
    if (!claim(f, len, out)) return false;
    for (size_t i = before; i < out.size(); ++i) {
        if (!short_answers_) break;
        --short_answers_;
        // Rebuilt as a proper frame with only the first payload byte: a result of 02 00 goes out
        // as 02. Each shortened answer uses up one count.
        out[i] = reply(f, out[i].data() + FRAME_OFF_PAYLOAD, 1);
    }
    return true;
}

bool Bootloaders::claim(const uint8_t *f, size_t len, std::vector<Bytes> &out) {
    const uint8_t dst = links::frame_dst(f), src = links::frame_src(f);
    const uint16_t id = links::frame_id(f);
    // Relies on len being at least FRAME_OVERHEAD, since the unsigned subtraction would wrap
    // otherwise.
    const size_t n = len - FRAME_OVERHEAD;
    const uint8_t *p = f + FRAME_OFF_PAYLOAD;
    if (dst == NODE_DISPLAY && src == NODE_BOOT && id == kIdSlaveMaster) {
        if (n >= 2) {
            display_mode_ = p[0];
            // A refusal reports the requested mode with its lowest bit flipped, so a request for 1
            // is answered with 0. aux_refuse_ is shared with the standby request below.
            const uint8_t mode[2] = {uint8_t(aux_refuse_ ? p[0] ^ 1 : p[0]), 0};
            if (aux_refuse_) --aux_refuse_;
            out.push_back(reply(f, mode, 2));
        }
        return true;
    }
    if (dst == NODE_BMS1 && src == NODE_BOX && id == kIdStandby) {
        if (n >= 2) {
            const uint8_t refused[2] = {0, 0};
            // Acceptance echoes the first two payload bytes, refusal sends zeros. A shorter
            // request is claimed but gets no answer.
            out.push_back(reply(f, aux_refuse_ ? refused : p, 2));
            if (aux_refuse_) --aux_refuse_;
        }
        return true;
    }
    if (id != kIdVersion && id != kIdBoot) return false;
    // The source matters as well: a version request to the display that does not come from
    // NODE_BOOT is left unclaimed and can reach the bike model.
    BootUnit *u = nullptr;
    if (src == NODE_BOOT && dst == NODE_DISPLAY) u = &display_;
    if (src == NODE_BOOT && dst == NODE_MOTOR) u = &motor();
    if (src == NODE_BOX && dst == NODE_GD32) u = &gd32_;
    if (!u) return false;
    repeat_ms_ = u->twice_ms;
    unit_answer(*u, f, len, out);
    return true;
}

void Bootloaders::unit_answer(BootUnit &u, const uint8_t *f, size_t len, std::vector<Bytes> &out) {
    const size_t n = len - FRAME_OVERHEAD;
    const uint8_t *p = f + FRAME_OFF_PAYLOAD;
    const bool in_boot = u.mode == BootUnit::Mode::boot;
    if (links::frame_id(f) == kIdVersion) {
        const uint8_t v[4] = {u.version, 0, 0, 1};
        out.push_back(reply(f, v, sizeof v));
        return;
    }
    if (n == 0) { /* state query: 0 in the bootloader, 1 in the application */
        // pending_app_answers makes a unit that has entered its bootloader go on claiming to be
        // the application for a while: with 2, the queries are answered 1, 1, 0.
        bool app = !in_boot || u.pending_app_answers > 0;
        if (in_boot && u.pending_app_answers) --u.pending_app_answers;
        out.push_back(value_reply(f, app ? 1 : 0));
        return;
    }
    switch (p[0]) {
        case 0x20: /* enter: no answer */
            u.mode = BootUnit::Mode::boot;
            // Entering locks all sectors again, so erases from an earlier session no longer permit
            // writes.
            u.flash.lock_all();
            u.crc_checked = false;
            u.pending_app_answers = u.app_state_answers;
            ++u.enters;
            return;
        case 0x01: {
            if (n < 2) return;
            ++u.erases;
            // An erase or write attempt, even a failed one, voids the last CRC check, so a start
            // needs a new one.
            u.crc_checked = false;
            // The order of the tests matters: the flash is touched only in the bootloader and when
            // no fault is set for this sector.
            bool ok = in_boot && int32_t(p[1]) != u.fail_sector && u.flash.erase(p[1]);
            out.push_back(value_reply(f, ok ? kDone : kFailed));
            return;
        }
        case 0x08: {
            // The header is 7 bytes: the command, a 4-byte address and a 2-byte length.
            if (n < 7) return;
            const uint32_t addr = links::get_le32(p, 1);
            const uint16_t data_len = links::get_le16(p, 5);
            const FlashGeometry &g = u.flash.geometry();
            // Numbers the block from the region's start: on the k20, 0x3E8400 is 0x400 words, or
            // 2048 bytes, past the base and so block 1. An address below the base gives -1, which
            // never succeeds.
            const int64_t block = addr >= g.base ? int64_t(addr - g.base) * g.addr_bytes / g.block_bytes : -1;
            ++u.writes;
            u.crc_checked = false;
            bool ok = in_boot && n == 7u + data_len && block != u.fail_block && u.flash.program(addr, p + 7, data_len);
            out.push_back(value_reply(f, ok ? kDone : kFailed));
            return;
        }
        case 0x10: {
            bool ok = in_boot && !u.bad_crc && u.flash.image_valid();
            u.crc_checked = ok;
            out.push_back(value_reply(f, ok ? kDone : kFailed));
            return;
        }
        case 0x40:
            // Answers with kDone, which is neither kStarted nor kNotStarted, and leaves the mode
            // alone.
            if (u.refuse_start) {
                --u.refuse_start;
                out.push_back(value_reply(f, kDone));
                return;
            }
            // Leaves the bootloader only after a passed check with no erase or write since. A unit
            // already in its application just reports kStarted.
            if (in_boot && u.crc_checked) u.mode = BootUnit::Mode::app;
            out.push_back(value_reply(f, u.mode == BootUnit::Mode::app ? kStarted : kNotStarted));
            return;
        default: return;
    }
}

// "motor" means the model selected now, so faults set before a model change stay with the other
// unit.
BootUnit *Bootloaders::unit_by_name(const std::string &n) {
    if (n == "display") return &display_;
    if (n == "motor") return &motor();
    if (n == "gd32") return &gd32_;
    return nullptr;
}

std::string Bootloaders::control(const std::vector<std::string> &a) {
    const char *usage = "ERR boot reset | boot aux-refuse N | boot short N | boot motor model k20|hx40 | boot <display|motor|gd32> status|clear|wipe|"
                        "version N|app-state N|fail-sector S|fail-block K|bad-crc 0|1|refuse-start N|twice MS";
    if (a.size() == 1 && a[0] == "reset") {
        reset();
        return "OK";
    }
    long x = 0;
    if (a.size() == 2 && (a[0] == "aux-refuse" || a[0] == "short") && parse_int(a[1], &x) && x >= 0) {
        (a[0] == "short" ? short_answers_ : aux_refuse_) = uint32_t(x);
        return "OK";
    }
    if (a.size() < 2) return usage;
    // Handled before the unit lookup, as "model" is not one of the unit settings below and would
    // only yield the usage text.
    if (a[0] == "motor" && a[1] == "model" && a.size() == 3 && (a[2] == "k20" || a[2] == "hx40")) {
        motor_is_hx40_ = a[2] == "hx40";
        return "OK";
    }
    BootUnit *u = unit_by_name(a[0]);
    if (!u) return usage;
    const std::string &v = a[1];
    if (a.size() == 2) {
        if (v == "status") {
            char s[256];
            std::snprintf(s, sizeof s, "OK unit=%s mode=%s valid=%d crc=0x%08X stamp=0x%08X enters=%u erases=%u writes=%u",
                          u->name, u->mode == BootUnit::Mode::app ? "app" : "boot", u->flash.image_valid() ? 1 : 0,
                          unsigned(u->flash.computed_crc()), unsigned(u->flash.stamp()), unsigned(u->enters),
                          unsigned(u->erases), unsigned(u->writes));
            return s;
        }
        if (v == "clear") {
            u->reset_faults();
            return "OK";
        }
        if (v == "wipe") {
            u->flash.wipe();
            u->crc_checked = false;
            return "OK";
        }
        return usage;
    }
    if (a.size() != 3 || !parse_int(a[2], &x)) return usage;
    // The limits keep each value within its field. -1 turns a sector or block fault off, and 255
    // is the highest sector an erase command's single byte can name.
    if (v == "version" && x >= 0 && x <= 255) u->version = uint8_t(x);
    else if (v == "app-state" && x >= 0) u->app_state_answers = uint32_t(x);
    else if (v == "fail-sector" && x >= -1 && x <= 255) u->fail_sector = int32_t(x);
    else if (v == "fail-block" && x >= -1 && x <= 0xFFFF) u->fail_block = int32_t(x);
    else if (v == "bad-crc" && (x == 0 || x == 1)) u->bad_crc = x == 1;
    else if (v == "refuse-start" && x >= 0) u->refuse_start = uint32_t(x);
    else if (v == "twice" && x >= 0 && x <= 1000) u->twice_ms = uint32_t(x);
    else return usage;
    return "OK";
}

} // namespace sim
