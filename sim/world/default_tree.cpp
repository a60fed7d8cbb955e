/* The sandbox tree of a box and its default files. */
#include "sim/world/mkdir_p.h"
#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "sim/world/world.h"

namespace sim {
namespace {

/* The configuration a fresh bench box starts with (documented in docs/sandbox.md). */
constexpr const char *kDefaultIotIni =
    "# Bench configuration of a simulated box.\n"
    "[IotCfg]\n"
    "MqttHost=127.0.0.1\n"
    "MqttPort=1883\n"
    "MqttPing=60\n"
    "MqttUserName=bench\n"
    "MqttUserPass=bench-pass\n"
    "MqttTestHost=127.0.0.1\n"
    "MqttTestPort=1883\n"
    "MqttOfficialHost=127.0.0.1\n"
    "MqttOfficialPort=1883\n"
    "WorkingMode=1\n"
    "ReportingInterval=10\n"
    "SensorLevel=1\n"
    "GPSInterval=10\n"
    "LteTimeout=10800\n"
    "checknv=1\n"
    "ApnUserName=ctnet@mycdma.cn\n"
    "ApnPassword=qoxa.tiru\n";


// A path that already exists counts as success and keeps its content, so starting again on a used
// root preserves an edited iot.ini.
bool write_if_missing(const std::string &path, const std::string &text) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return true;
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        return false;
    fputs(text.c_str(), f);
    // Buffered text may reach the file only at fclose, so its result decides whether the write
    // counts.
    return fclose(f) == 0;
}

} // namespace

// Directories come before files because fopen does not create parents, and .sim must exist before
// claim_root opens its lock there. A failure stops at once and leaves what was already created.
bool World::create_tree(const std::string &root) {
    const char *dirs[] = {"iot/conf", "iot/log", "iot/lib", "dev", "sys/power", "proc", "etc",
                          "media/ram", ".host", ".sim", "sys/bus/platform/drivers/ledctrl"};
    for (const char *d : dirs)
        if (!mkdir_p(root + "/" + d))
            return false;
    // The chain ends at the first file that cannot be written. The uptime text equals the first
    // one uptime_loop writes: zero elapsed seconds plus 1.0 gives "1.00 1.00".
    return write_if_missing(root + "/iot/conf/iot.ini", kDefaultIotIni) &&
           write_if_missing(root + "/sys/bus/platform/drivers/ledctrl/net_led", "0") &&
           write_if_missing(root + "/sys/bus/platform/drivers/ledctrl/gps_led", "0") &&
           write_if_missing(root + "/proc/uptime", "1.00 1.00\n") &&
           write_if_missing(root + "/proc/boot_version", "RB200-V0001-20230101\n");
}

} // namespace sim
