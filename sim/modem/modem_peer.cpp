/* The simulator peer "modem" and its control verbs (see docs/modem-sim.md). */
#include "sim/modem/modem_peer.h"
#include "sim/world/verbs.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

#include "platform/host/qmi/modem_wire.h"
#include "sim/modem/loc_service.h"

namespace sim {
namespace {

// Owns the simulated modem together with its socket server and AT port, and turns control words
// into changes of the shared modem state. Starting builds the modem first, connects its hooks to
// the server, and then opens the two ways in. Control checks the words of a verb and then either
// calls a modem method or passes a lambda to update, which runs it under the modem's lock; plain
// reads take that lock here.
const std::vector<std::string> kServices = {"dms", "nas", "uim", "wds", "dsi", "loc"};

// Base 0 accepts prefixes: "0x10" gives 16 and "010" gives 8. Text without a leading number gives
// 0, not an error.
int to_int(const std::string &s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 0)); }

/* Registration words of "modem reg". */
bool reg_word(const std::string &w, int &reg, bool &roaming) {
    roaming = false;
    if (w == "home") reg = 1;
    else if (w == "roaming") { reg = 1; roaming = true; }
    else if (w == "none") reg = 0;
    else if (w == "searching") reg = 2;
    else if (w == "denied") reg = 3;
    else if (w == "unknown") reg = 4;
    else return false;
    return true;
}

/* "modem set <key> <value>": identities, cell and call settings. */
bool set_value(ModemState &s, const std::string &k, const std::string &v, bool &persist) {
    // The chain only picks the target field, and the assignment follows once below. The two yes/no
    // keys assign and return at once, with "1" as true and other text as false.
    std::string *text = nullptr;
    int *number = nullptr;
    if (k == "imei") text = &s.imei;
    else if (k == "iccid") text = &s.iccid;
    else if (k == "imsi") text = &s.imsi;
    else if (k == "sn") text = &s.sn;
    else if (k == "esn") text = &s.esn;
    else if (k == "meid") text = &s.meid;
    else if (k == "sw") text = &s.sw;
    else if (k == "iface") text = &s.iface;
    else if (k == "ipv4") text = &s.ipv4;
    else if (k == "dns1") text = &s.dns1;
    else if (k == "dns2") text = &s.dns2;
    else if (k == "psrat") text = &s.psrat;
    else if (k == "name") text = &s.network_name;
    else if (k == "apn_required") text = &s.apn_required;
    else if (k == "neighbours") text = &s.neighbours;
    else if (k == "mcc") number = &s.mcc;
    else if (k == "mnc") number = &s.mnc;
    else if (k == "tac") number = &s.tac;
    else if (k == "pci") number = &s.pci;
    else if (k == "tech") number = &s.bearer_tech;
    else if (k == "mnc3") { s.mnc3 = v == "1"; return true; }
    else if (k == "lte_cell") { s.lte_cell = v == "1"; return true; }
    else return false;
    if (text)
        *text = v;
    if (number)
        *number = to_int(v);
    persist = k == "imei" || k == "iccid" || k == "imsi" || k == "sn" || k == "esn" || k == "meid" || k == "sw";
    return true;
}

// Reads the state without locking, so the caller must hold the modem's mutex.
std::string status_line(ModemState &s) {
    modem_wire::Writer w("OK");
    w.field("reg", s.effective_reg()).field("cfun", s.cfun).field("sim", s.sim_present ? 1 : 0)
        .field("silent", s.at_silent ? 1 : 0).field("echo", s.echo);
    // State 2 is a connected call; calls that were stopped or refused stay in the map with state 0
    // and are not counted.
    int up = 0;
    for (auto &c : s.calls)
        up += c.second.state == 2;
    w.field("calls_up", up);
    return w.text();
}

} // namespace

bool ModemPeer::start(const std::string &root) {
    // Each mkdir makes one level, so .sim must come before .sim/modem. The results are ignored
    // because the directories may be there from an earlier run.
    mkdir((root + "/.sim").c_str(), 0755);
    mkdir((root + "/.sim/modem").c_str(), 0755);
    mkdir((root + "/dev").c_str(), 0755);
    modem_ = std::make_unique<Modem>(root + "/.sim/modem/state.ini");
    // The AT port keeps a reference to the modem, so the modem must be created first and outlive
    // it.
    server_ = std::make_unique<ModemServer>(*modem_);
    port_ = std::make_unique<AtPort>(*modem_);
    // Both hooks are set before the server and the port start, as calling an empty std::function
    // throws.
    modem_->push = [this](const std::string &t, const std::string &l, int d) { server_->push(t, l, d); };
    modem_->close_topic = [this](const std::string &t) { server_->close_topic(t); };
    {
        std::lock_guard<std::mutex> lk(modem_->mu);
        modem_->persist_locked();
    }
    root_ = root;
    loc_attach(root, modem_.get());
    // The AT port is opened only if the socket server started; if either fails, the start reports
    // failure.
    return server_->start(root + modem_wire::kSocketName) && port_->start(root);
}

void ModemPeer::stop() {
    // Detaching comes first, so the receiver stops finding this modem before its port and server
    // go down. An empty root_ means start never got as far as attaching.
    if (!root_.empty())
        loc_detach(root_);
    if (port_)
        port_->stop();
    if (server_)
        server_->stop();
}

namespace {
// These rows supply the help and usage texts only. Dispatch is the chain of tests in control, so a
// new verb needs both a row and a branch.
const VerbHelp kModemVerbs[] = {
    {"status", "", "registration, radio, SIM, AT port, calls"},
    {"sim", "remove|insert|busy|ready", "the SIM card"},
    {"pin", "on|off", "PIN1 protection (PIN 1234)"},
    {"reg", "home|roaming|none|searching|denied|unknown", "registration"},
    {"drop", "", "every connected data call drops"},
    {"cfun", "0|1", "airplane mode on / off"},
    {"silent", "on|off", "the AT port stops / resumes answering"},
    {"echo", "on|off|joined", "echo mode of the AT port"},
    {"down", "dms|nas|uim|wds|dsi|loc", "a platform service goes down"},
    {"up", "dms|nas|uim|wds|dsi|loc", "it comes back"},
    {"loc", "", "the location clients and sessions"},
    {"signal", "CSQ RSRP [RSSI]", "signal values"},
    {"nv", "ITEM VALUE", "an NV item (persisted)"},
    {"efs", "PATH VALUE", "a settings file (persisted)"},
    {"nvburs", "N", "the burst setting"},
    {"cgdcont", "N,N,...", "the context list"},
    {"nvlock", "ITEM|PATH|nvburs on|off", "writes of that item never stick"},
    {"set", "KEY VALUE", "imei iccid imsi sn sw mcc mnc tac psrat ... (docs/modem-sim.md)"},
    {"profile", "N", "stored profile N (the password stays inside)"},
};
const VerbTable kModemTable("modem", kModemVerbs);
} // namespace

std::string ModemPeer::control(const std::vector<std::string> &a) {
    // Help comes before the modem check, so it also answers while nothing has been started.
    if (a.empty() || a[0] == "help")
        return kModemTable.help();
    if (!modem_)
        return "ERR the modem is not running";
    const std::string &verb = a[0];
    // Missing words become empty strings, which the word checks below refuse like a wrong word.
    std::string arg1 = a.size() > 1 ? a[1] : "", arg2 = a.size() > 2 ? a[2] : "";
    Modem &m = *modem_;
    if (verb == "status") {
        std::lock_guard<std::mutex> lk(m.mu);
        return status_line(m.s);
    }
    if (verb == "sim") {
        if (arg1 != "remove" && arg1 != "insert" && arg1 != "busy" && arg1 != "ready")
            return "ERR sim remove|insert|busy|ready";
        m.update([&](ModemState &s) {
            // A busy card still counts as present; "insert" and "ready" have the same effect,
            // present and not busy.
            s.sim_present = arg1 != "remove";
            s.sim_busy = arg1 == "busy";
        });
        return "OK";
    }
    if (verb == "pin") {
        if (arg1 != "on" && arg1 != "off")
            return "ERR pin on|off";
        // Either word clears the verified flag, so switching protection on again does not inherit
        // an earlier PIN entry.
        m.update([&](ModemState &s) { s.pin_enabled = arg1 == "on"; s.pin_verified = false; }, true);
        return "OK";
    }
    if (verb == "reg") {
        int reg = 0;
        bool roaming = false;
        if (!reg_word(arg1, reg, roaming))
            return "ERR reg home|roaming|none|searching|denied|unknown";
        m.set_registration(reg, roaming);
        return "OK";
    }
    if (verb == "drop") {
        m.drop_calls();
        return "OK";
    }
    if (verb == "silent" || verb == "echo") {
        bool ok = verb == "silent" ? (arg1 == "on" || arg1 == "off") : (arg1 == "on" || arg1 == "off" || arg1 == "joined");
        if (!ok)
            return "ERR " + verb + " on|off" + (verb == "echo" ? "|joined" : "");
        m.update([&](ModemState &s) {
            if (verb == "silent")
                s.at_silent = arg1 == "on";
            else
                s.echo = arg1;
        });
        return "OK";
    }
    if (verb == "down" || verb == "up") {
        if (std::find(kServices.begin(), kServices.end(), arg1) == kServices.end())
            return "ERR " + verb + " dms|nas|uim|wds|dsi|loc";
        m.set_service(arg1, verb == "up");
        return "OK";
    }
    if (verb == "signal") {
        if (a.size() < 3)
            return "ERR signal <csq> <rsrp> [rssi]";
        m.update([&](ModemState &s) {
            s.csq = to_int(arg1);
            s.rsrp = to_int(arg2);
            // Without a third value the earlier RSSI stays as it was.
            if (a.size() > 3)
                s.rssi = to_int(a[3]);
        });
        return "OK";
    }
    if (verb == "nv" || verb == "efs") {
        if (a.size() < 3)
            return "ERR " + verb + " <item|path> <value>";
        m.update([&](ModemState &s) { (verb == "nv" ? s.nv : s.efs)[arg1] = arg2; }, true);
        return "OK";
    }
    if (verb == "nvburs") {
        m.update([&](ModemState &s) { s.nvburs = to_int(arg1); }, true);
        return "OK";
    }
    if (verb == "cgdcont") {
        std::vector<int> list;
        size_t pos = 0;
        // An empty item between commas counts as 0 and a trailing comma adds nothing: "1,,3" gives
        // 1, 0, 3 and "1,5," gives 1, 5. An empty argument skips the loop and leaves an empty
        // list, which then replaces the old one.
        while (pos < arg1.size()) {
            size_t end = arg1.find(',', pos);
            if (end == std::string::npos)
                end = arg1.size();
            list.push_back(to_int(arg1.substr(pos, end - pos)));
            pos = end + 1;
        }
        m.update([&](ModemState &s) { s.cgdcont = list; }, true);
        return "OK";
    }
    if (verb == "nvlock") {
        if (arg2 != "on" && arg2 != "off")
            return "ERR nvlock <item|path|nvburs> on|off";
        // No persist argument is passed, so a change of locks does not by itself save the
        // provisioning state.
        m.update([&](ModemState &s) {
            if (arg2 == "on")
                s.write_locked.insert(arg1);
            else
                s.write_locked.erase(arg1);
        });
        return "OK";
    }
    if (verb == "set") {
        bool persist = false, ok = false;
        // The lambda reports through ok, which stays false for an unknown key; no field is changed
        // then.
        m.update([&](ModemState &s) { ok = set_value(s, arg1, arg2, persist); }, true);
        return ok ? "OK" : "ERR set <key> <value>";
    }
    if (verb == "profile") {
        std::lock_guard<std::mutex> lk(m.mu);
        // find is used because operator[] would create an empty profile for an unknown number. The
        // lock is held until the answer is built, as the iterator points into the shared map.
        auto it = m.s.profiles.find(to_int(arg1));
        if (it == m.s.profiles.end())
            return "ERR no profile";
        /* The password itself stays inside the simulator. */
        return modem_wire::Writer("OK").field("ctx", it->second.ctx).field("apn", it->second.apn)
            .field("user", it->second.user).field("pass_len", static_cast<int>(it->second.password.size())).text();
    }
    if (verb == "loc")
        return loc_status(m);
    if (verb == "cfun") {
        if (arg1 != "0" && arg1 != "1")
            return "ERR cfun 0|1";
        m.set_radio(to_int(arg1));
        return "OK";
    }
    // Reached only by a verb that no branch above handled.
    return kModemTable.usage(verb);
}

} // namespace sim

namespace sim {
IOT_SIM_REGISTER_PEER("modem", ModemPeer);
}
