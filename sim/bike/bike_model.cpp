/* The simulated bike bus: values and the answer table of each node (see bike_model.h). */
#include "sim/bike/bike_model.h"

#include "sim/world/events.h"
#include "sim/world/peer.h"

#include <cstdio>
#include <cstdlib>

#include "links/frame.h"

namespace sim {
namespace {

using links::put_le16;
using links::put_le32;

// Answers frames from the box as the addressed node of a bike would, using values kept by name in
// two maps. BikeModel::answer takes the node and message id from the frame, finds their row in
// kBus, turns the named value into payload bytes and frames them for the sender. A lock or light
// request that carries a payload changes the stored value first, so later reads see it. The
// constructor fixes which names exist; set changes their values but adds none.
Bytes text(const char *s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

// Low byte first: le(250, 2) gives FA 00. Bytes above the width are cut off, so a one-byte row
// sends 300 as 2C. The width must not exceed 4, the size of the value.
Bytes le(uint32_t v, int width) {
    Bytes b(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i) b[size_t(i)] = uint8_t(v >> (8 * i));
    return b;
}

/* How a node answers one message id: a numeric value of some width, a byte string, or a
 * special rule. */
enum class Kind : uint8_t { num, bytes, lock, light, disp_status, sys_status, app_ctrl };

struct BusRow {
    uint8_t node;
    uint16_t id;
    Kind kind;
    const char *key; /* value name; "pack*" rows take the pack's prefix */
    int width;       /* bytes of a numeric value */
};

// Searched from the top, and the first row with the right node and id wins. Packs 2 and 3 have no
// rows of their own: answer looks them up under NODE_BMS1, so a row added there serves all three
// packs.
constexpr BusRow kBus[] = {
    {NODE_MOTOR, 0x010d, Kind::num, "motor.odo", 4},
    {NODE_MOTOR, 0x1002, Kind::num, "motor.error", 2},
    {NODE_MOTOR, 0x0117, Kind::num, "motor.support", 1},
    {NODE_MOTOR, 0x0711, Kind::num, "motor.power", 2},
    {NODE_MOTOR, 0x0710, Kind::num, "motor.human", 2},
    {NODE_MOTOR, 0x0120, Kind::num, "motor.range_raw", 4},
    {NODE_MOTOR, 0x011a, Kind::lock, "bike.locked", 1},
    {NODE_MOTOR, 0x0119, Kind::light, "bike.light", 1},
    {NODE_MOTOR, 0xf106, Kind::disp_status, "motor.speed", 0},
    /* the phone app's control frame as the box passes it on: bit 0 of byte 0 locks */
    {NODE_MOTOR, 0xf105, Kind::app_ctrl, "bike.locked", 0},
    {NODE_MOTOR, 0x0002, Kind::bytes, "motor.sw", 0},
    {NODE_MOTOR, 0x0003, Kind::bytes, "motor.boot", 0},
    {NODE_MOTOR, 0x0004, Kind::bytes, "motor.sn", 0},
    {NODE_MOTOR, 0xf41b, Kind::bytes, "motor.model", 0},
    {NODE_MOTOR, 0xf41c, Kind::bytes, "motor.branch", 0},

    {NODE_DISPLAY, 0xf107, Kind::sys_status, "display.state", 1},
    {NODE_DISPLAY, 0x0119, Kind::light, "bike.light", 1},
    {NODE_DISPLAY, 0x0002, Kind::bytes, "display.sw", 0},
    {NODE_DISPLAY, 0xf41b, Kind::bytes, "display.model", 0},
    {NODE_DISPLAY, 0xf41c, Kind::bytes, "display.branch", 0},

    {NODE_BMS1, 0xf504, Kind::num, "pack*.temp_raw", 2},
    {NODE_BMS1, 0xf505, Kind::num, "pack*.voltage", 2},
    {NODE_BMS1, 0xf506, Kind::num, "pack*.current", 2},
    {NODE_BMS1, 0xf507, Kind::num, "pack*.soc", 1},
    {NODE_BMS1, 0xf508, Kind::num, "pack*.capacity", 2},
    {NODE_BMS1, 0xf523, Kind::num, "pack*.charging", 1},
    {NODE_BMS1, 0x1002, Kind::num, "pack*.error", 2},

    {NODE_GD32, 0xf40d, Kind::bytes, "gd.sw", 0},
    {NODE_GD32, 0xf40e, Kind::bytes, "gd.boot", 0},
    {NODE_GD32, 0x0003, Kind::bytes, "gd.boot", 0},
};

// The 0 for other nodes doubles as "not a pack" in answer.
int pack_index(uint8_t node) { return node == NODE_BMS1 ? 1 : node == NODE_BMS2 ? 2 : node == NODE_BMS3 ? 3 : 0; }

/* Numeric values outside the bus table, or narrower on the wire than their row's width. */
struct Range {
    const char *key;
    uint32_t lo, hi;
};
constexpr Range kRanges[] = {
    {"bike.on", 0, 1},        {"bike.locked", 0, 1},      {"bike.light", 0, 1},
    {"motor.speed", 0, 1023}, {"motor.cadence", 0, 255}, {"display.state", 0, 255},
    {"display.period_ms", 1, 60000}, {"gd.can", 0, 255},
};

/* The values a numeric key can carry: its row in kRanges, else what its bus width holds. */
void key_range(const std::string &key, uint32_t *lo, uint32_t *hi) {
    *lo = 0;
    *hi = UINT32_MAX;
    for (const Range &r : kRanges)
        if (key == r.key) {
            *lo = r.lo;
            *hi = r.hi;
            return;
        }
    std::string row_key = key.rfind("pack", 0) == 0 && key.size() > 5 ? "pack*" + key.substr(5) : key;
    for (const BusRow &row : kBus)
        if (row.kind == Kind::num && row_key == row.key && row.width < 4)
            *hi = (uint32_t(1) << (8 * row.width)) - 1;
}

} // namespace

// Names are tried before numbers. The text "0" gives the same 0 as an unknown name, so callers
// that reject 0 cannot address node 0.
uint8_t node_by_name(const std::string &n) {
    static const std::pair<const char *, uint8_t> names[] = {{"motor", NODE_MOTOR}, {"display", NODE_DISPLAY},
                                                              {"bms1", NODE_BMS1},   {"bms2", NODE_BMS2},
                                                              {"bms3", NODE_BMS3},   {"gd32", NODE_GD32}};
    for (auto &[name, node] : names)
        if (n == name) return node;
    uint32_t v = 0;
    return parse_number(n, &v, 0xFF) ? uint8_t(v) : 0;
}

bool parse_hex(const std::string &t, Bytes &out) {
    out.clear();
    // Holds the high digit until its partner arrives; -1 means none is waiting. Separators are
    // skipped even inside a pair, so "1 2" reads as the byte 12. A digit left over at the end
    // makes the result false, with the bytes decoded so far still in out.
    int hi = -1;
    for (char c : t) {
        if (c == ' ' || c == ':' || c == '-') continue;
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        if (hi < 0) {
            hi = d;
        } else {
            out.push_back(uint8_t(hi << 4 | d));
            hi = -1;
        }
    }
    return hi < 0;
}

// Two upper-case digits per byte without separators, a form parse_hex reads back.
std::string to_hex(const uint8_t *d, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", d[i]);
        s += b;
    }
    return s;
}

// A new kBus row needs its key here as well: set refuses a key that is in neither map, and num
// would report it as 0.
BikeModel::BikeModel() {
    nums_ = {
        {"bike.on", 1},         {"bike.locked", 0},        {"bike.light", 0},
        {"display.state", 2},   {"display.period_ms", 1000}, {"gd.can", 1},
        {"motor.odo", 123456},  {"motor.error", 0},        {"motor.support", 3},
        {"motor.power", 250},   {"motor.human", 120},      {"motor.range_raw", 45000000},
        {"motor.speed", 215},   {"motor.cadence", 70},
        {"pack1.soc", 87},      {"pack1.voltage", 3650},   {"pack1.current", 420},
        {"pack1.temp_raw", 255}, {"pack1.capacity", 9100}, {"pack1.charging", 0}, {"pack1.error", 0},
        {"pack2.soc", 64},      {"pack2.voltage", 3590},   {"pack2.current", 300},
        {"pack2.temp_raw", 241}, {"pack2.capacity", 7000}, {"pack2.charging", 1}, {"pack2.error", 0},
        {"pack3.soc", 45},      {"pack3.voltage", 3510},   {"pack3.current", 210},
        {"pack3.temp_raw", 230}, {"pack3.capacity", 5200}, {"pack3.charging", 0}, {"pack3.error", 7},
    };
    bytes_ = {
        {"motor.sw", {0x01, 0x02, 0x00, 0x07}},     {"motor.boot", {0x01, 0x00, 0x00, 0x03}},
        {"motor.sn", text("MC2024-000000000001234")}, {"motor.model", text("HX40-MID")},
        {"motor.branch", text("corvan-main")},       {"display.sw", {0x02, 0x01, 0x00, 0x05}},
        {"display.model", text("LD35_CAN")},         {"display.branch", text("corvan-display")},
        {"gd.sw", {0x03, 0x00, 0x01, 0x02}},         {"gd.boot", {0x03, 0x00, 0x00, 0x01}},
    };
}

bool BikeModel::has(const std::string &key) const { return nums_.count(key) || bytes_.count(key); }

std::string BikeModel::set(const std::string &key, const std::string &value) {
    if (nums_.count(key)) {
        uint32_t lo = 0, hi = 0, v = 0;
        key_range(key, &lo, &hi);
        if (!parse_number(value, &v, hi) || v < lo)
            return key + " takes a number " + std::to_string(lo) + ".." + std::to_string(hi) + ", not " + value;
        nums_[key] = v;
        return "";
    }
    if (bytes_.count(key)) {
        Bytes b;
        if (value.rfind("hex:", 0) == 0 && !parse_hex(value.substr(4), b))
            return key + " takes text or hex:<bytes>, not " + value;
        if (value.rfind("hex:", 0) != 0)
            b.assign(value.begin(), value.end());
        if (b.size() > 200) return key + " takes at most 200 bytes";
        bytes_[key] = b;
        return "";
    }
    return "unknown key " + key + " (bike keys lists them)";
}

// An unknown key reads as 0, just like a stored zero; has tells the two apart.
uint32_t BikeModel::num(const std::string &key) const {
    auto it = nums_.find(key);
    return it == nums_.end() ? 0 : it->second;
}

Bytes BikeModel::bytes(const std::string &key) const {
    auto it = bytes_.find(key);
    return it == bytes_.end() ? Bytes{} : it->second;
}

std::string BikeModel::describe(const std::string &key) const {
    if (nums_.count(key)) return std::to_string(num(key));
    if (bytes_.count(key)) {
        Bytes b = bytes(key);
        return "hex:" + to_hex(b.data(), b.size());
    }
    return "";
}

// Numeric keys come first, then byte keys, each group in the sorted order of its map.
std::vector<std::string> BikeModel::keys() const {
    std::vector<std::string> k;
    for (auto &[n, v] : nums_) k.push_back(n);
    for (auto &[n, v] : bytes_) k.push_back(n);
    return k;
}

Bytes BikeModel::status_broadcast(uint8_t s) {
    const uint8_t payload[4] = {s, 0, 0, 0};
    // Sized by hand for the four payload bytes and the framing, so a longer payload needs a larger
    // number here.
    Bytes f(14);
    links::frame_build(f.data(), f.size(), NODE_BROADCAST, NODE_DISPLAY, 0xf107, payload, 4);
    return f;
}

// Returns one frame or none. len is not checked, so the caller must pass a complete frame; payload
// bytes are read only after the frame's own length field says there is at least one.
std::vector<Bytes> BikeModel::answer(const uint8_t *frame, size_t len) {
    std::vector<Bytes> out;
    const uint8_t node = links::frame_dst(frame), src = links::frame_src(frame);
    const uint16_t id = links::frame_id(frame), n = links::frame_len_field(frame);
    const uint8_t *payload = frame + FRAME_OFF_PAYLOAD;
    (void)len;
    /* the factory CAN test: the GD32 answers any 0xf425 with the addresses as received (the
     * box swaps them for the tester) and the result byte */
    if (id == 0xf425) {
        const uint8_t body[2] = {uint8_t(num("gd.can")), 0};
        Bytes f(sizeof body + FRAME_OVERHEAD);
        links::frame_build(f.data(), f.size(), node, src, id, body, sizeof body);
        out.push_back(std::move(f));
        return out;
    }
    const int pack = pack_index(node);
    // The 0xf425 test has already returned above, so it is answered even while the bike is off.
    const bool powered = on() || pack || node == NODE_GD32; /* packs and the GD32 never sleep */
    if (!powered) return out;

    for (const BusRow &row : kBus) {
        uint8_t row_node = pack ? uint8_t(NODE_BMS1) : node;
        if (row.node != row_node || row.id != id) continue;
        std::string key = row.key;
        // "pack*.soc" becomes "pack2.soc" for pack 2, whose initial 64 goes out as the byte 40.
        // Each NODE_BMS1 key needs its '*', because replace throws when find has no match.
        if (pack) key.replace(key.find('*'), 1, std::to_string(pack));
        Bytes body;
        switch (row.kind) {
        case Kind::num: body = le(num(key), row.width); break;
        case Kind::bytes: body = bytes(key); break;
        case Kind::lock:
        case Kind::light:
            // An empty payload is a plain read. Otherwise bit 0 alone decides, so 03 switches on
            // just as 01 does, and an event is logged only when the value changes.
            if (n >= 1) { /* a command: obey it */
                const uint32_t v = payload[0] & 1;
                if (num(key) != v)
                    event("bike: %s %s (node 0x%02x)", row.kind == Kind::lock ? "motor" : "light",
                          row.kind == Kind::lock ? (v ? "locked" : "unlocked") : (v ? "on" : "off"), node);
                nums_[key] = v;
            }
            body = {uint8_t(num(key)), 0};
            break;
        case Kind::app_ctrl:
            // Writes the same "bike.locked" value as id 0x011a, so either message sees the other's
            // change; no event is logged here.
            if (n >= 1) nums_[key] = payload[0] & 1;
            body = {uint8_t(num(key)), 0, 0, 0};
            break;
        case Kind::disp_status: {
            // The speed has ten bits: the low two go to the top of byte 2, the other eight to byte
            // 3. The initial 215 (D7) gives C0 and 35, and with cadence 70 the body is 00 00 C0 35
            // 00 46.
            uint32_t speed = num("motor.speed") & 0x3FF;
            body = {0, 0, uint8_t((speed & 3) << 6), uint8_t(speed >> 2), 0, uint8_t(num("motor.cadence"))};
            break;
        }
        case Kind::sys_status:
            // Returns early because the framing below would address the frame to the requester
            // instead of broadcasting it.
            out.push_back(status_broadcast(on() ? uint8_t(num(key)) : 0));
            return out;
        }
        Bytes f(body.size() + FRAME_OVERHEAD);
        // Source and destination swap here, unlike in the 0xf425 answer. The sender is node, not
        // row_node, so pack 2 answers under its own address.
        links::frame_build(f.data(), f.size(), src, node, id, body.data(), body.size());
        out.push_back(std::move(f));
        return out;
    }
    return out;
}

} // namespace sim
