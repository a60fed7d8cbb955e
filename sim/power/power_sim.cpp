/*
 * Lays out a set of power, USB and wake-source files under the sandbox root and answers control
 * verbs by writing or reading them. Starting resets the files to an awake box on main supply.
 * Supply changes go through one function that updates both the remembered name and the launcher's
 * record, while suspend state is read back from the autosleep file on every query. Wake events
 * take a separate path: a name or digit becomes a code that is posted to the FIFO.
 */
#include "sim/world/mkdir_p.h"
#include "sim/power/power_sim.h"

#include <cerrno>
#include <sys/stat.h>

#include "platform/host/wake/wake_fifo.h"
#include "sim/sensor/sensor_files.h"

namespace sim {
namespace {


std::string trimmed(std::string s) {
    // Strips trailing NULs, newlines and spaces, then cuts at the first NUL left inside, so
    // "mem\n" compares equal to "mem". Empty text stays empty.
    while (!s.empty() && (s.back() == '\0' || s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s.substr(0, s.find('\0'));
}

} // namespace

bool PowerSim::start(const std::string &root) {
    root_ = root;
    // The chain stops at the first directory that fails, and the file loop then writes nothing.
    // root_ is set beforehand because set_supply() at the end builds its path from it.
    bool ok = mkdir_p(root + "/sys/power") && mkdir_p(root + "/sys/devices/virtual/android_usb/android0") &&
              mkdir_p(root + "/sys/devices/78d9000.usb/power_supply/usb") && mkdir_p(root + "/sys/kernel/debug") &&
              mkdir_p(root + "/sys/bus/spmi/drivers/qcom,qpnp-power-on") && mkdir_p(root + "/.sim/power");
    const std::pair<const char *, const char *> files[] = {
        {"/sys/power/autosleep", "off"},
        {"/sys/power/wake_lock", ""},
        {"/sys/power/wake_unlock", ""},
        {"/sys/devices/virtual/android_usb/android0/enable", "1"},
        {"/sys/devices/virtual/android_usb/android0/dusb", "1"},
        {"/sys/devices/78d9000.usb/power_supply/usb/online", "0"},
        /* name active_count event_count wakeup_count expire_count active_since ... */
        {"/sys/kernel/debug/wakeup_sources", "name\t\tactive_count\tevent_count\twakeup_count\texpire_count\tactive_since\n"
                                              "msm_otg\t\t1\t1\t0\t0\t0\n"},
        {"/sys/bus/spmi/drivers/qcom,qpnp-power-on/on_reason", "1"},
        {"/sys/bus/spmi/drivers/qcom,qpnp-power-on/off_reason", "0"},
    };
    for (auto &f : files)
        ok = ok && write_whole(root + f.first, f.second);
    return ok && set_supply(true, false);
}

bool PowerSim::set_supply(bool valid, bool backup) {
    std::lock_guard<std::mutex> lk(mu_);
    // An invalid supply is "none" whatever the backup flag says. Running on backup gives the
    // record 01 00 00 01 00 00.
    supply_ = !valid ? "none" : backup ? "backup" : "main";
    /* bytes 0-1: valid flag (little-endian 1), byte 3: on backup */
    std::string text = std::string(valid ? "01 00" : "00 00") + " 00 " + (backup ? "01" : "00") + " 00 00\n";
    return write_whole(root_ + "/.sim/power/bakbat", text);
}

std::string PowerSim::state() const {
    // A missing file reads as empty text and so counts as awake.
    return trimmed(read_whole(root_ + "/sys/power/autosleep")) == "mem" ? "suspended" : "awake";
}

std::string PowerSim::control(const std::vector<std::string> &args) {
    if (args.size() == 2 && args[0] == "backup") {
        // The mutex is not held here, because set_supply() takes it itself.
        bool ok = args[1] == "on" ? set_supply(true, true)
                : args[1] == "off" ? set_supply(true, false)
                : args[1] == "none" ? set_supply(false, false)
                : false;
        return ok ? "OK backup " + args[1] : "ERR backup on|off|none";
    }
    if (args.size() == 1 && args[0] == "status") {
        std::string supply;
        {
            // Copies the name under the lock and releases it before the file reads below.
            std::lock_guard<std::mutex> lk(mu_);
            supply = supply_;
        }
        return "OK supply=" + supply + " state=" + state() +
               " autosleep=" + trimmed(read_whole(root_ + "/sys/power/autosleep")) +
               " wake_lock=" + trimmed(read_whole(root_ + "/sys/power/wake_lock")) +
               " wake_unlock=" + trimmed(read_whole(root_ + "/sys/power/wake_unlock")) +
               " usb=" + trimmed(read_whole(root_ + "/sys/devices/virtual/android_usb/android0/enable"));
    }
    return "ERR verbs: backup on|off|none, status";
}

int WakeSim::event_code(const std::string &w) {
    const std::pair<const char *, int> names[] = {{"sms", 1},          {"call", 2},        {"call-end", 3},
                                                  {"gpio-suspend", 4}, {"gpio-resume", 5}, {"rtc", 6}};
    for (auto &n : names)
        if (w == n.first)
            return n.second;
    // Just one character is accepted, so "3" equals "call-end" while "10" gives 0, as does an
    // empty word.
    return w.size() == 1 && w[0] >= '1' && w[0] <= '6' ? w[0] - '0' : 0;
}

std::string WakeSim::control(const std::vector<std::string> &args) {
    // A wrong argument count also yields 0 and so shares the usage message.
    int code = args.size() == 1 ? event_code(args[0]) : 0;
    if (code == 0)
        return "ERR wake <event>: sms, call, call-end, gpio-suspend, gpio-resume, rtc or 1-6";
    if (!wake_daemon_post(root_.c_str(), code))
        return "ERR nobody reads the wake FIFO (the box's low-power manager has not started)";
    return "OK wake " + std::to_string(code);
}

IOT_SIM_REGISTER_PEER("power", PowerSim);
IOT_SIM_REGISTER_PEER("wake", WakeSim);

} // namespace sim
