#include "console_decode.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/utils.h"

namespace console {

std::string fmt(const char *f, ...) {
    char buf[1536];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

namespace {

bool blank16(uint16_t v) { return v == 0xFFFF; }

/* A number with its unit, or "-" with the unit when the field is blank (all ones). */
std::string value(unsigned v, bool blank, const char *unit = "") {
    return blank ? std::string("-") + unit : fmt("%u%s", v, unit);
}

/* The lock and light bits come from the motor controller's answers: while its record is blank
 * (nothing heard from it since the box started, or since the bike went silent) they are not
 * known, only preset. */
bool lock_light_known(const cloud::TelemetryFields &f) { return !blank16(f.speed) || f.odo != 0xFFFFFFFF; }
bool has_fix(const cloud::TelemetryFields &f) { return f.latitude != -1 || f.longitude != -1; }

/* Bytes as text when printable, else as hex; blank (all 0xFF) shows as "-". */
std::string field_text(const uint8_t *b, size_t n) {
    // len ends up just after the last byte that is neither 0 nor 0xFF, which trims the padding: 41
    // 42 00 FF gives AB. One unprintable byte turns the whole field into hex, padding included. A
    // field of zeros gives an empty text, not a dash.
    bool blank = true, printable = true;
    size_t len = 0;
    for (size_t i = 0; i < n; ++i) {
        blank &= b[i] == 0xFF;
        if (b[i] == 0 || b[i] == 0xFF)
            continue;
        printable &= b[i] >= 0x20 && b[i] < 0x7F;
        len = i + 1;
    }
    if (blank)
        return "-";
    if (printable)
        return std::string(reinterpret_cast<const char *>(b), len);
    return to_hex(b, n);
}

std::string json_escape(const std::string &s) {
    std::string o;
    for (char c : s) {
        if (c == '"' || c == '\\')
            o += '\\';
        o += c;
    }
    return o;
}

} // namespace

bool from_hex(const std::string &text, std::vector<uint8_t> *out) {
    // Resized before any check, so *out is changed even when the result is false. Empty text is
    // valid and gives no bytes, so a caller that needs data has to test for that itself.
    out->assign(text.size() / 2, 0);
    if (text.size() % 2)
        return false;
    return text.empty() || at_chars_to_hex(text.data(), out->data(), int(text.size())) == int(text.size() / 2);
}

std::string to_hex(const uint8_t *data, size_t len) {
    // Two digits per byte; the string is then cut to the count that the conversion returned.
    std::string s(2 * len, '0');
    int n = at_hex_to_chars(data, int(len), s.data(), int(s.size()));
    s.resize(size_t(n));
    return s;
}

// Gives 123 for cv/ebike/devices/123/common/data/ and an empty string for a topic under another
// root, which open_session takes as no IMEI learned.
std::string imei_of_topic(const std::string &topic) {
    const std::string root = "cv/ebike/devices/";
    if (topic.compare(0, root.size(), root) != 0)
        return "";
    size_t end = topic.find('/', root.size());
    return topic.substr(root.size(), end == std::string::npos ? std::string::npos : end - root.size());
}

std::string telemetry_line(const std::string &imei, const cloud::TelemetryFields &f) {
    std::string s = imei + " ";
    if (has_fix(f))
        s += fmt("pos %.6f,%.6f alt %dm gnss %u", f.latitude / 1e6, f.longitude / 1e6, int16_t(f.altitude), f.gps_signal);
    else
        s += fmt("cell mcc %d mnc %d id %d tac %d", f.mcc, f.mnc, f.cell_id, f.tac);
    s += fmt(" csq %u", f.csq);
    const bool known = lock_light_known(f);
    s += fmt(" | bike %s lock %s light %s", (f.bits_field8 & 1) ? "on" : "off",
             !known ? "-" : (f.bits_field8 & 2) ? "locked" : "free", !known ? "-" : (f.bits_field8 & 8) ? "on" : "off");
    if (blank16(f.speed))
        s += " speed -";
    else
        s += " speed " + value(f.speed, false) + " cad " + value(f.cadence, blank16(f.cadence)) + " lvl " +
             value(f.support_level, f.support_level == 0xFF);
    if (f.odo != 0xFFFFFFFF)
        s += " odo " + value(f.odo, false) + " range " + value(f.odorange, blank16(f.odorange));
    if (f.error_status != 0xFFFFFFFF && f.error_status)
        s += fmt(" err 0x%X", f.error_status);
    s += fmt(" | packs %u", f.battery_number == 0xFF ? 0 : f.battery_number);
    for (int i = 0; i < 3; ++i) {
        const cloud::TelemetryPack &p = f.pack[i];
        if (p.soc == 0xFF)
            continue;
        s += fmt(" #%d %u%% ", i + 1, p.soc) + value(p.voltage, blank16(p.voltage), "mV") + " " +
             value(p.current, blank16(p.current), "mA") + " " + value(p.temperature, p.temperature == 0xFF, "C") +
             (p.charging == 1 ? " chg" : "");
    }
    if (f.alarm)
        s += fmt(" | ALARM%s%s", (f.alarm & 1) ? " fall" : "", (f.alarm & 2) ? " moved-while-locked" : "");
    s += fmt(" | every %us", f.interval);
    return s;
}

std::string telemetry_json(const std::string &imei, const cloud::TelemetryFields &f) {
    // Unlike the text line, this keeps fields without a value as their raw numbers, for example
    // speed 65535, and lists all three packs, so apart from the position or cell part the keys
    // stay the same.
    std::string s = "{\"imei\":\"" + json_escape(imei) + "\"";
    if (has_fix(f))
        s += fmt(",\"lat\":%.6f,\"lon\":%.6f,\"alt\":%d,\"gnss_signal\":%u", f.latitude / 1e6, f.longitude / 1e6,
                 int16_t(f.altitude), f.gps_signal);
    else
        s += fmt(",\"mcc\":%d,\"mnc\":%d,\"cell_id\":%d,\"tac\":%d", f.mcc, f.mnc, f.cell_id, f.tac);
    s += fmt(",\"csq\":%u,\"bike_on\":%s,\"motor_locked\":%s,\"light\":%s", f.csq, (f.bits_field8 & 1) ? "true" : "false",
             (f.bits_field8 & 2) ? "true" : "false", (f.bits_field8 & 8) ? "true" : "false");
    s += fmt(",\"speed\":%u,\"cadence\":%u,\"support_level\":%u,\"odo\":%u,\"odorange\":%u,\"error_status\":%u",
             f.speed, f.cadence, f.support_level, f.odo, f.odorange, f.error_status);
    s += fmt(",\"motor_power\":%u,\"human_power\":%u,\"ble_pack_voltage\":%u,\"battery_number\":%u", f.motor_power,
             f.human_power, f.ble_pack_voltage, f.battery_number);
    s += ",\"packs\":[";
    for (int i = 0; i < 3; ++i) {
        const cloud::TelemetryPack &p = f.pack[i];
        s += fmt("%s{\"soc\":%u,\"voltage\":%u,\"current\":%u,\"temperature\":%u,\"charging\":%u,\"error\":%u}",
                 i ? "," : "", p.soc, p.voltage, p.current, p.temperature, p.charging, p.error);
    }
    s += fmt("],\"alarm\":%u,\"interval\":%u}", f.alarm, f.interval);
    return s;
}

namespace {
struct ExtraRow {
    const char *name;
    const uint8_t *bytes;
    size_t n;
};
} // namespace

/* The extra-data fields by name, in the record's order (the ICCID as hex digits). */
template <class Fn> void each_extra_field(const cloud::ExtraFields &f, Fn fn) {
    const ExtraRow rows[] = {
        {"iccid", f.iccid, sizeof f.iccid},
        {"box_model", f.box_model, sizeof f.box_model},
        {"motor_sw", f.motor_sw, sizeof f.motor_sw},
        {"motor_boot", f.motor_boot, sizeof f.motor_boot},
        {"motor_sn", f.motor_sn, sizeof f.motor_sn},
        {"motor_model", f.motor_model, sizeof f.motor_model},
        {"motor_branch", f.motor_branch, sizeof f.motor_branch},
        {"display_sw", f.display_sw, sizeof f.display_sw},
        {"display_model", f.display_model, sizeof f.display_model},
        {"display_branch", f.display_branch, sizeof f.display_branch},
        {"gd32_sw", f.gd_sw, sizeof f.gd_sw},
        {"ble_sw", f.ble_sw, sizeof f.ble_sw},
    };
    for (const ExtraRow &r : rows)
        fn(r.name, r.bytes == f.iccid ? to_hex(r.bytes, r.n) : field_text(r.bytes, r.n));
}

std::string extra_text(const cloud::ExtraFields &f, bool json) {
    std::string s = json ? "{" : "";
    bool first = true;
    each_extra_field(f, [&](const char *name, const std::string &v) {
        if (json)
            s += std::string(first ? "" : ",") + "\"" + name + "\":\"" + json_escape(v) + "\"";
        else
            s += fmt("  %-15s %s\n", name, v.c_str());
        first = false;
    });
    return json ? s + "}" : s;
}

std::string extra_line(const cloud::ExtraFields &f) {
    std::string s;
    each_extra_field(f, [&](const char *name, const std::string &v) { s += std::string(s.empty() ? "" : " ") + name + " " + v; });
    return s;
}

std::string wrap_line(const std::string &line, int width) {
    if (width <= 0 || int(line.size()) <= width)
        return line;
    const std::string indent = "    ";
    std::string out, rest = line;
    int room = width;
    while (int(rest.size()) > room) {
        size_t cut = rest.rfind(' ', size_t(room));
        if (cut == std::string::npos || cut == 0)
            cut = size_t(room); /* one word longer than the room: cut it */
        out += rest.substr(0, cut) + "\n" + indent;
        rest = rest.substr(rest[cut] == ' ' ? cut + 1 : cut);
        room = width - int(indent.size());
    }
    return out + rest;
}

} // namespace console
