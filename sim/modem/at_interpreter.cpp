/*
 * AT command interpreter of the simulated modem: one table of {command prefix, handler},
 * matched on the upper-cased command, first match wins. Handlers return the answer lines;
 * the final "OK" is added unless the answer is an error.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "sim/modem/modem.h"

namespace sim {
namespace {

// Answers AT command lines from the modem's state. Modem::at() locks the state, logs the command,
// finds its row in kCommands and calls the handler with the text after the prefix. Handlers take
// no lock themselves and return the complete answer, result code included. A handler that changes
// a stored setting sets persist, and at() then saves before it releases the lock.
const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";

std::string line(const std::string &text) { return "\r\n" + text + "\r\n"; }
std::string ok(const std::string &text) { return line(text) + kOk; }
std::string cme(const std::string &text) { return "\r\n+CME ERROR: " + text + "\r\n"; }

/* Quoted argument number i ("a","b" -> a, b) of the text after '='. */
std::string quoted(const std::string &args, int i) {
    // Each round steps over one quoted pair: for 0,"a","b" and i = 1 the first round ends behind a
    // and the second returns b. A missing or unclosed argument gives an empty string, just like an
    // empty one.
    size_t pos = 0;
    for (int k = 0; k <= i; ++k) {
        size_t open = args.find('"', pos);
        if (open == std::string::npos)
            return "";
        size_t close = args.find('"', open + 1);
        if (close == std::string::npos)
            return "";
        if (k == i)
            return args.substr(open + 1, close - open - 1);
        pos = close + 1;
    }
    return "";
}

// An empty result means the SIM can be used. Absence is reported before busy when both are set.
std::string sim_error(const ModemState &s) {
    if (!s.sim_present)
        return cme("SIM not inserted");
    if (s.sim_busy)
        return cme("SIM busy");
    return "";
}

using Handler = std::string (*)(ModemState &, const std::string &args, bool &persist);

std::string at_plain(ModemState &, const std::string &, bool &) { return kOk; }
std::string at_csq(ModemState &s, const std::string &, bool &) {
    // While not registered both values are sent as 99, whatever levels the state holds.
    int csq = s.registered() ? s.csq : 99;
    return ok("+CSQ: " + std::to_string(csq) + "," + (s.registered() ? std::to_string(s.ber) : "99"));
}
std::string at_cpin(ModemState &s, const std::string &, bool &) {
    std::string e = sim_error(s);
    if (!e.empty())
        return e;
    // Used-up retries come first, so the PUK is asked for even when the PIN check is off or
    // already passed.
    if (s.pin_retries == 0)
        return ok("+CPIN: SIM PUK");
    return ok(s.pin_enabled && !s.pin_verified ? "+CPIN: SIM PIN" : "+CPIN: READY");
}
std::string at_psrat(ModemState &s, const std::string &, bool &) {
    return ok("+PSRAT:" + (s.registered() ? s.psrat : std::string("NONE")));
}
std::string at_cfun_query(ModemState &s, const std::string &, bool &) { return ok("+CFUN: " + std::to_string(s.cfun)); }
std::string at_cfun_set(ModemState &s, const std::string &args, bool &) {
    if (args != "0" && args != "1")
        return kError;
    // The mode is not marked for saving. Its effect on registration is picked up by at(), which
    // took the earlier value before calling here.
    s.cfun = args == "1" ? 1 : 0;
    return kOk;
}
std::string at_lctsn(ModemState &s, const std::string &, bool &) { return ok("+LCTSN:\"" + s.sn + "\""); }
std::string at_cgmm(ModemState &s, const std::string &, bool &) { return ok("+CGMM: " + s.model); }
std::string at_cgmi(ModemState &s, const std::string &, bool &) { return ok("+CGMI: " + s.mfr); }
std::string at_sfhw(ModemState &s, const std::string &, bool &) { return ok("HardwareVersion: " + s.hw); }
std::string at_cnum(ModemState &s, const std::string &, bool &) {
    std::string e = sim_error(s);
    return e.empty() ? ok("+CNUM: \"\",\"" + s.number + "\",145") : e;
}
std::string at_simlock_cfg(ModemState &s, const std::string &args, bool &persist) {
    // The quoted text only has to be present; it is neither compared nor stored.
    if (args.rfind("1,", 0) == 0 && !quoted(args, 0).empty())
        s.simlock = "VALID SIM";
    else if (args == "0")
        s.simlock = "UNLOCK";
    else
        return kError;
    persist = true;
    return kOk;
}
std::string at_simlock_state(ModemState &s, const std::string &, bool &) { return ok("+SIMLOCKSTATE: " + s.simlock); }
std::string at_nvburs(ModemState &s, const std::string &args, bool &persist) {
    if (args == "2")
        return ok("+nvburs: " + std::to_string(s.nvburs));
    if (args == "0" || args == "1") {
        // A write-locked item keeps its value but the answer is still OK, so the caller learns of
        // it only by reading back. at_nvrw() and at_efsrw() do the same.
        if (!s.write_locked.count("nvburs")) {
            s.nvburs = args[0] - '0';
            persist = true;
        }
        return kOk;
    }
    return kError;
}
std::string at_cgdcont_query(ModemState &s, const std::string &, bool &) {
    std::string out;
    // One line for each context and a single OK at the end; an empty list answers with OK alone.
    for (int ctx : s.cgdcont)
        out += line("+CGDCONT: " + std::to_string(ctx) + ",\"IP\",\"\",\"0.0.0.0\",0,0");
    return out + kOk;
}
std::string at_cgdcont_set(ModemState &s, const std::string &args, bool &persist) {
    // Only the form that removes a context is taken, such as AT+CGDCONT=3. Text that is no number
    // becomes 0 and is refused, and so is a definition with further fields after a comma.
    int ctx = std::atoi(args.c_str());
    if (ctx < 1 || args.find(',') != std::string::npos)
        return kError;
    // remove() moves the kept entries to the front and erase() cuts the rest. Removing an unknown
    // context changes nothing and still answers OK.
    s.cgdcont.erase(std::remove(s.cgdcont.begin(), s.cgdcont.end(), ctx), s.cgdcont.end());
    persist = true;
    return kOk;
}
std::string at_nvrw(ModemState &s, const std::string &args, bool &persist) {
    size_t c1 = args.find(',');
    if (c1 == std::string::npos)
        return kError;
    // For 1,abc,"x" the mode is 1, the item abc and the value x. Without a second comma the item
    // is all the rest, as in the read form 0,abc.
    std::string mode = args.substr(0, c1), rest = args.substr(c1 + 1);
    std::string item = rest.substr(0, rest.find(','));
    if (mode == "0") {
        auto it = s.nv.find(item);
        if (it == s.nv.end())
            return cme("not found");
        // Sixteen zeros follow the stored value in the answer, so it is not equal to the text that
        // was written.
        return ok("+NVRW:\"" + it->second + "0000000000000000\"");
    }
    std::string value = quoted(rest, 0);
    if (mode != "1" || value.empty())
        return kError;
    if (!s.write_locked.count(item)) {
        s.nv[item] = value;
        persist = true;
    }
    return kOk;
}
std::string at_efsrw(ModemState &s, const std::string &args, bool &persist) {
    std::string path = quoted(args, 0);
    if (path.empty())
        return kError;
    if (args.rfind("0,0,", 0) == 0) {
        auto it = s.efs.find(path);
        if (it == s.efs.end())
            return cme("not found");
        return ok("+EFSRW:" + it->second);
    }
    // A write needs a second quoted argument that is not empty, so an entry cannot be emptied this
    // way.
    std::string value = quoted(args, 1);
    if (args.rfind("1,0,", 0) != 0 || value.empty())
        return kError;
    if (!s.write_locked.count(path)) {
        s.efs[path] = value;
        persist = true;
    }
    return kOk;
}

// at() cuts exactly the prefix length off the command, so a prefix ending in '=' leaves the
// handler the bare arguments.
struct Command {
    const char *prefix; /* upper case; '=' or '?' included where the form matters */
    Handler handler;
};
/* Longer forms before their prefixes. */
constexpr Command kCommands[] = {
    {"AT+CSQ", at_csq},
    {"AT+CPIN?", at_cpin},
    {"AT+PSRAT", at_psrat},
    {"AT+CFUN?", at_cfun_query},
    {"AT+CFUN=", at_cfun_set},
    {"AT+RESET", at_plain},
    {"AT+POWEROFF", at_plain},
    {"AT+LCTSN=", at_lctsn},
    {"AT+CGMM", at_cgmm},
    {"AT+CGMI", at_cgmi},
    {"AT+SFHW", at_sfhw},
    {"AT+CNUM", at_cnum},
    {"AT+SIMLOCKCFG=", at_simlock_cfg},
    {"AT+SIMLOCKSTATE?", at_simlock_state},
    {"AT+NVBURS=", at_nvburs},
    {"AT+CGDCONT?", at_cgdcont_query},
    {"AT+CGDCONT=", at_cgdcont_set},
    {"AT+NVRW=", at_nvrw},
    {"AT+EFSRW=", at_efsrw},
    {"ATE0", at_plain},
    {"ATE1", at_plain},
    {"AT", at_plain},
};

} // namespace

std::string Modem::at(const std::string &cmd) {
    // Only this copy is used for matching. Arguments are cut from cmd because paths and values
    // must keep their case; upper-casing keeps the length, so positions agree in both.
    std::string upper = cmd;
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::lock_guard<std::mutex> lk(mu);
    at_log.push_back(cmd);
    // The command is logged all the same. AtPort::reply() takes the empty answer as silence and
    // writes nothing, not even the echo.
    if (s.at_silent)
        return "";
    // Must be read before the handler runs, since the handler may change what it depends on.
    int before = s.effective_reg();
    for (const Command &c : kCommands) {
        std::string p = c.prefix;
        if (upper.compare(0, p.size(), p) != 0)
            continue;
        // "AT" is a prefix of every other command. Without the length check an unknown one such as
        // AT+FOO would be answered OK here; instead the break leads to ERROR.
        if (p == "AT" && upper.size() != 2)
            break;
        bool persist = false;
        std::string answer = c.handler(s, cmd.substr(p.size()), persist);
        // Done here because at_plain() serves several commands and is not told which one it
        // answers.
        if (upper == "ATE0")
            s.echo = "off";
        else if (upper == "ATE1")
            s.echo = "on";
        if (upper == "AT+RESET")
            drop_calls_locked();
        registration_changed_locked(before);
        if (persist)
            persist_locked();
        return answer;
    }
    return kError;
}

} // namespace sim
