/*
 * The NMEA side of the positioning subsystem: the store behind the location client's event
 * callback, the GGA/RMC/VTG/GSV parsers, the satellite list and the GPS record, and the text
 * routines under them.
 *
 * The input is a script of steps: a kind byte, then a text run (length byte, bytes). Kind 0
 * hands the text to the store as the service's 201-byte payload (a longer text fills it
 * without a terminator); kind 1 first frames it as "$text*hh" with the right checksum, so the
 * parsers see it; kind 2 runs the text routines on it directly. After every stored step the
 * parsers run over the slots as the supervision pass runs them.
 *
 * Properties: a payload without a terminator or with a wrong checksum leaves every slot as it
 * was; the checksum test agrees with an independent XOR; no routine writes past its outputs
 * (guard areas behind them stay intact); normalised GSV text has no empty field; the
 * coordinate conversion agrees with a floating-point computation; the GPS record leaves bytes
 * 36..67 alone and reports a fix exactly when 3 or more satellites are in use; the satellite
 * list never holds more than 32 entries, each text terminated, and the count above a
 * threshold agrees with the list.
 */
#include <cmath>

#include "fuzz/support/fuzz_support.h"
#include "gnss/gnss_internal.h"

namespace {

constexpr size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xA5;

bool guard_intact(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != kGuardByte) return false;
    return true;
}

std::string framed(const std::string &body) {
    uint8_t sum = 0;
    for (char c : body) sum ^= uint8_t(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

/* Independent checksum test: XOR between the first "$" and the next "*", two hex digits. */
int reference_checksum(const std::string &t) {
    size_t d = t.find('$');
    if (d == std::string::npos) return 0;
    size_t s = t.find('*', d + 1);
    if (s == std::string::npos || s + 2 >= t.size() + 0 || !std::isxdigit(uint8_t(t[s + 1])) ||
        !std::isxdigit(uint8_t(t[s + 2])))
        return 0;
    uint8_t sum = 0;
    for (size_t i = d + 1; i < s; ++i) sum ^= uint8_t(t[i]);
    return std::strtol(t.substr(s + 1, 2).c_str(), nullptr, 16) == sum;
}

void store_step(const std::string &text) {
    uint8_t payload[GPS_NMEA_SLOT_LEN] = {};
    std::memcpy(payload, text.data(), std::min(text.size(), sizeof payload));
    char before[GPS_NMEA_SLOTS * GPS_NMEA_SLOT_LEN], after[sizeof before];
    FUZZ_CHECK(rb200_loc_get_nmea_info(before) == 0, "no session block");
    gnss::store_nmea_event(reinterpret_cast<const char *>(payload));
    rb200_loc_get_nmea_info(after);
    bool terminated = std::memchr(payload, 0, sizeof payload) != nullptr;
    if (!terminated || !check_data_invalid(reinterpret_cast<const char *>(payload)))
        FUZZ_CHECK(std::memcmp(before, after, sizeof before) == 0, "a refused sentence changed the slots");
    check_gps_nmea_data(after);

    uint8_t rec[IOT_GPS_RECORD_LEN + kGuard];
    std::memset(rec, kGuardByte, sizeof rec);
    int fix = iot_get_gps_info(rec);
    FUZZ_CHECK(guard_intact(rec + 36, 32), "record bytes 36..67 written");
    FUZZ_CHECK(guard_intact(rec + IOT_GPS_RECORD_LEN, kGuard), "record written past 80 bytes");
    uint32_t sats;
    std::memcpy(&sats, rec + 76, 4);
    FUZZ_CHECK(fix == (sats >= 3 ? 1 : 0) && (sats == 0 || sats >= 3), "fix %d with %u satellites", fix, sats);

    struct {
        gps_snr_list list;
        uint8_t guard[kGuard];
    } l;
    std::memset(&l, kGuardByte, sizeof l);
    if (iot_get_gps_snr_data(&l.list)) {
        FUZZ_CHECK(l.list.count >= 0 && l.list.count <= GPS_SNR_LIST_MAX, "%d listed", l.list.count);
        int above = 0;
        for (int i = 0; i < l.list.count; ++i) {
            FUZZ_CHECK(std::memchr(l.list.sat[i].prn, 0, GPS_SNR_TEXT_LEN) && std::memchr(l.list.sat[i].snr, 0, GPS_SNR_TEXT_LEN),
                       "entry %d not terminated", i);
            above += std::atoi(l.list.sat[i].snr) > 30;
        }
        FUZZ_CHECK(iot_get_gps_snr_num(30) == above, "count above 30 disagrees with the list");
    }
    FUZZ_CHECK(guard_intact(l.guard, kGuard), "satellite list written past its 32 entries");
}

void text_step(const std::string &text) {
    FUZZ_CHECK(check_data_invalid(text.c_str()) == reference_checksum(text.c_str()), "checksum disagrees");

    uint8_t outs[4][GPS_FIELD_LEN + kGuard];
    std::memset(outs, kGuardByte, sizeof outs);
    int n = text.empty() ? 0 : uint8_t(text[0]) % 24;
    get_offset_value_list(text.c_str(), n, reinterpret_cast<char *>(outs[0]), reinterpret_cast<char *>(outs[1]),
                          reinterpret_cast<char *>(outs[2]), reinterpret_cast<char *>(outs[3]));
    for (auto &o : outs) {
        FUZZ_CHECK(guard_intact(o + GPS_FIELD_LEN, kGuard), "field output overrun");
        FUZZ_CHECK(std::memchr(o, 0, GPS_FIELD_LEN), "field output not terminated");
    }

    uint8_t norm[256 + kGuard];
    std::memset(norm, kGuardByte, sizeof norm);
    if (rb200_change_gpgsv_data(text.c_str(), reinterpret_cast<char *>(norm))) {
        std::string out(reinterpret_cast<char *>(norm));
        size_t end = out.find_first_of("*\r\n");
        FUZZ_CHECK(out.substr(0, end).find(",,") == std::string::npos, "empty field left: %s", out.c_str());
    }
    FUZZ_CHECK(guard_intact(norm + 256, kGuard), "normaliser overrun");

    /* Degrees and minutes made of digits: the conversion agrees with doubles. */
    for (int d : {2, 3}) {
        std::string digits;
        for (char c : text)
            if ((c >= '0' && c <= '9') || (c == '.' && digits.find('.') == std::string::npos && digits.size() > size_t(d)))
                digits += c;
        if (digits.size() <= size_t(d) || digits.size() > 14) continue;
        double v = std::atoi(digits.substr(0, d).c_str()) + std::atof(digits.substr(d).c_str()) / 60.0;
        double want = std::round(v * 1e6);
        if (want > 4e9) continue;
        double got = name_text_2_float(digits.c_str(), d);
        FUZZ_CHECK(std::fabs(got - want) <= 1.0, "%s: %.0f, want %.0f", digits.c_str(), got, want);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::prepare(argc, argv);
    gps_module_ctl(1); /* flagged on; no location service here, so the slots are set up below */
    std::lock_guard<std::mutex> lk(gnss::gps_nmea_mut);
    if (!gnss::g_priv) gnss::g_priv = new gnss::SessionBlock();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader r(data, size);
    while (r.left()) {
        uint8_t kind = r.u8() % 3;
        std::string text = r.text();
        if (kind == 0) store_step(text);
        else if (kind == 1) store_step(framed(text));
        else text_step(text);
    }
    return 0;
}
