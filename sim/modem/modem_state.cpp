/* Persistence of the simulated modem's provisioning state (key=value lines, values encoded). */
#include "sim/modem/modem_state.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/host/qmi/modem_wire.h"

namespace sim {
namespace {

// Stores the provisioning state as a text file and reads it back. save_state builds the whole text
// in memory and then replaces the file, while load_state overlays the given state, so keys missing
// from the file mostly keep the caller's values. The two key lists must stay in step.
// Registration, calls and signal values are not stored, and locking is left to the caller.
std::string join_ints(const std::vector<int> &v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i)
        out += (i ? "," : "") + std::to_string(v[i]);
    return out;
}

std::vector<int> split_ints(const std::string &s) {
    std::vector<int> out;
    std::stringstream ss(s);
    std::string item;
    // Empty items are skipped, so "1,,5" gives 1 and 5, and an empty string gives an empty list.
    while (std::getline(ss, item, ','))
        if (!item.empty())
            out.push_back(std::atoi(item.c_str()));
    return out;
}

} // namespace

bool save_state(const std::string &file, const ModemState &s) {
    std::ostringstream o;
    auto put = [&o](const std::string &k, const std::string &v) { o << k << '=' << modem_wire::encode(v) << '\n'; };
    put("imei", s.imei);
    put("esn", s.esn);
    put("meid", s.meid);
    put("sw", s.sw);
    put("sn", s.sn);
    put("iccid", s.iccid);
    put("imsi", s.imsi);
    put("pin", s.pin);
    put("pin_enabled", s.pin_enabled ? "1" : "0");
    put("simlock", s.simlock);
    put("nvburs", std::to_string(s.nvburs));
    put("cgdcont", join_ints(s.cgdcont));
    for (auto &[k, v] : s.nv)
        put("nv." + k, v);
    for (auto &[k, v] : s.efs)
        put("efs." + k, v);
    for (auto &[n, p] : s.profiles) {
        // A profile is a line of fields packed into one value. put encodes that line once more, so
        // loading has to decode the value first and parse the fields afterwards.
        modem_wire::Writer w("p");
        w.field("ctx", p.ctx).field("pdp", p.pdp).field("apn", p.apn).field("user", p.user).field("pass", p.password);
        put("profile." + std::to_string(n), w.text());
    }
    // Written beside the target and renamed over it, so a failed write leaves the previous file
    // intact. The inner block closes the stream before the rename.
    std::string tmp = file + ".tmp";
    {
        std::ofstream f(tmp, std::ios::trunc);
        if (!f)
            return false;
        f << o.str();
        if (!f.flush())
            return false;
    }
    return std::rename(tmp.c_str(), file.c_str()) == 0;
}

bool load_state(const std::string &file, ModemState &s) {
    std::ifstream f(file);
    if (!f)
        return false;
    std::string line;
    // Tells a stored empty list, which stays empty, from a file without the key, which gets the
    // list {1} at the end.
    bool cgdcont_seen = false;
    while (std::getline(f, line)) {
        // The first equals sign ends the key; a line without one is skipped.
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string k = line.substr(0, eq), v = modem_wire::decode(line.substr(eq + 1));
        if (k == "imei") s.imei = v;
        else if (k == "esn") s.esn = v;
        else if (k == "meid") s.meid = v;
        else if (k == "sw") s.sw = v;
        else if (k == "sn") s.sn = v;
        else if (k == "iccid") s.iccid = v;
        else if (k == "imsi") s.imsi = v;
        else if (k == "pin") s.pin = v;
        else if (k == "pin_enabled") s.pin_enabled = v == "1";
        else if (k == "simlock") s.simlock = v;
        else if (k == "nvburs") s.nvburs = std::atoi(v.c_str());
        else if (k == "cgdcont") { s.cgdcont = split_ints(v); cgdcont_seen = true; }
        else if (k.rfind("nv.", 0) == 0) s.nv[k.substr(3)] = v;
        else if (k.rfind("efs.", 0) == 0) s.efs[k.substr(4)] = v;
        else if (k.rfind("profile.", 0) == 0) {
            modem_wire::Line l = modem_wire::parse(v);
            WdsProfile p;
            p.ctx = static_cast<int>(l.num("ctx"));
            p.pdp = static_cast<int>(l.num("pdp"));
            p.apn = l.str("apn");
            p.user = l.str("user");
            p.password = l.str("pass");
            // The number follows the eight characters of "profile.", so "profile.3" fills entry 3,
            // replacing one already there.
            s.profiles[std::atoi(k.substr(8).c_str())] = p;
        }
    }
    if (!cgdcont_seen)
        s.cgdcont = {1};
    return true;
}

} // namespace sim
