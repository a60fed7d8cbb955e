/* Identity and broker of a fleet box (box_identity.h). */
#include "sim/world/box_identity.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "sim/modem/modem_state.h"
#include "sim/world/mkdir_p.h"

namespace sim {
namespace {

// Pads with zeros on the left but does not cut: digits(7, 6) is "000007", while 1234567 would keep
// its seven digits. The index limit therefore keeps the IMEI at its length.
std::string digits(unsigned value, int width) {
    char buf[16];
    snprintf(buf, sizeof buf, "%0*u", width, value);
    return buf;
}

bool all_digits(const std::string &s) {
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return !s.empty();
}

/* The replacement for one broker key of iot.ini, or "" for any other line. */
std::string broker_line(const std::string &line, const std::string &host, unsigned port) {
    static const struct {
        const char *host_key, *port_key;
    } kBrokers[] = {{"MqttHost", "MqttPort"}, {"MqttTestHost", "MqttTestPort"}, {"MqttOfficialHost", "MqttOfficialPort"}};
    // The key is everything before the first '=', compared exactly, so a key followed by a blank
    // is left alone.
    std::string key = line.substr(0, line.find('='));
    for (auto &b : kBrokers) {
        if (key == b.host_key)
            return key + "=" + host;
        if (key == b.port_key)
            return key + "=" + std::to_string(port);
    }
    return "";
}

} // namespace

char luhn_check_digit(const std::string &body) {
    int sum = 0;
    /* Every second digit from the right of the body (the one next to the check digit first) is doubled. */
    for (size_t i = 0; i < body.size(); ++i) {
        int d = body[body.size() - 1 - i] - '0';
        // A doubled digit above 9 counts as the sum of its own digits: 7 gives 14, which counts as
        // 14 - 9 = 5.
        if (i % 2 == 0)
            d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        sum += d;
    }
    // The outer % 10 turns 10 into 0 when the sum is already a multiple of ten. For "18" the sum
    // is 7 + 1 = 8, so the check digit is '2'.
    return char('0' + (10 - sum % 10) % 10);
}

bool luhn_valid(const std::string &s) {
    // The tests run left to right, so luhn_check_digit sees a non-empty body made of digits.
    return s.size() >= 2 && all_digits(s) && luhn_check_digit(s.substr(0, s.size() - 1)) == s.back();
}

BoxIdentity box_identity(unsigned index) {
    BoxIdentity id;
    // Index 7 gives the body 86612345000007, whose Luhn sum is 37, so the check digit is 3 and the
    // IMEI 866123450000073.
    std::string imei = "86612345" + digits(index, 6);
    id.imei = imei + luhn_check_digit(imei);
    id.sn = "ZT23F" + digits(index, 10);
    std::string iccid = "898600" + digits(index, 13);
    id.iccid = iccid + luhn_check_digit(iccid);
    id.imsi = "46000" + digits(index, 10);
    return id;
}

bool parse_broker(const std::string &text, std::string *host, unsigned *port) {
    // Splits at the last colon, so a host may contain colons itself: "::1:1883" gives "::1" and
    // 1883.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || text.find_first_of(" \t\r\n") != std::string::npos)
        return false;
    std::string p = text.substr(colon + 1);
    // Five digits at most keep strtoul far from overflow. Both outputs are set only after every
    // test has passed.
    if (!all_digits(p) || p.size() > 5)
        return false;
    unsigned long n = strtoul(p.c_str(), nullptr, 10);
    if (n < 1 || n > 65535)
        return false;
    *host = text.substr(0, colon);
    *port = unsigned(n);
    return true;
}

bool write_box_identity(const std::string &root, const BoxIdentity &id) {
    if (!mkdir_p(root + "/.sim/modem"))
        return false;
    std::string file = root + "/.sim/modem/state.ini";
    ModemState s;
    load_state(file, s);  // a missing file leaves the defaults
    s.imei = id.imei;
    s.sn = id.sn;
    s.iccid = id.iccid;
    s.imsi = id.imsi;
    return save_state(file, s);
}

bool write_box_broker(const std::string &root, const std::string &host, unsigned port) {
    std::string file = root + "/iot/conf/iot.ini";
    std::ifstream in(file);
    if (!in)
        return false;
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        std::string repl = broker_line(line, host, port);
        out << (repl.empty() ? line : repl) << '\n';
    }
    in.close();
    // The new text goes to a file in the same directory and is renamed over iot.ini, so a reader
    // finds the old or the new file, not a half-written one. A failed write leaves iot.ini as it
    // was.
    std::string tmp = file + ".tmp";
    {
        // The inner block closes the stream before the rename; flush() brings a write error out
        // while it can still be reported.
        std::ofstream f(tmp, std::ios::trunc);
        if (!(f << out.str()) || !f.flush())
            return false;
    }
    return std::rename(tmp.c_str(), file.c_str()) == 0;
}

} // namespace sim
