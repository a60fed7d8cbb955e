/*
 * Which box the console talks to, without waiting for telemetry when it can: the IMEI comes
 * from --imei, then $IOT_CLOUD_IMEI, then the sandbox the console serves ($IOT_ROOT's
 * /iot/conf/sn_list.txt, which the box writes at start-up), then the last IMEI this console
 * saw (a small state file). Only when all are missing does it wait for a telemetry record,
 * as long as one report interval (the last interval it saw or set, never less than its
 * time-out).
 */
#pragma once

#include <string>

namespace console {

struct Remembered {
    std::string imei;
    int interval_s = 0;  // 0: unknown
};

/* The IMEI the sandbox named by $IOT_ROOT reports, or "". */
std::string imei_from_sandbox();
/* The console's state file: $IOT_CLOUD_STATE, else $IOT_ROOT/.demo/iot-cloud.state inside a
 * sandbox, else ${XDG_STATE_HOME:-~/.local/state}/iot-cloud/state. */
std::string state_path();
Remembered load_remembered();
/* Stores what was learnt (empty / 0 fields keep their stored values). */
void remember(const std::string &imei, int interval_s);

/* A plausible IMEI: 15 decimal digits. */
bool looks_like_imei(const std::string &s);

} // namespace console
