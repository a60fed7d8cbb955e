/*
 * Which box the console talks to, without waiting for telemetry when it can: the IMEI comes
 * from --imei, then $IOT_CLOUD_IMEI, then the sandbox the console serves ($IOT_ROOT's
 * /iot/conf/sn_list.txt, which the box writes at start-up), then the last IMEI this console
 * saw (a small state file). Only when all are missing does it wait for a telemetry record,
 * as long as one report interval (the last interval it saw or set, never less than its
 * time-out). Where several boxes report (a fleet), it does not guess: the last one seen is
 * only taken while no other box reported within kRecentBoxSeconds, and a telemetry record is
 * only taken when no other box's record follows within a second.
 */
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace console {

/* How long a box that reported counts as one of the boxes reporting here. */
constexpr time_t kRecentBoxSeconds = 600;

struct Remembered {
    std::string imei;
    int interval_s = 0;                  // 0: unknown
    std::map<std::string, time_t> seen;  // IMEI -> when a record of it was last seen
};

/* The IMEI the sandbox named by $IOT_ROOT reports, or "". */
std::string imei_from_sandbox();
/* The console's state file: $IOT_CLOUD_STATE, else $IOT_ROOT/.demo/iot-cloud.state inside a
 * sandbox, else ${XDG_STATE_HOME:-~/.local/state}/iot-cloud/state. */
std::string state_path();
Remembered load_remembered();
/* Stores what was learnt (empty / 0 fields keep their stored values); a non-empty IMEI is
 * also noted as seen at `now`. */
void remember(const std::string &imei, int interval_s, time_t now = time(nullptr));
/* The boxes seen within kRecentBoxSeconds before now, sorted. */
std::vector<std::string> recent_boxes(const Remembered &r, time_t now = time(nullptr));

/* A plausible IMEI: 15 decimal digits. */
bool looks_like_imei(const std::string &s);

} // namespace console
