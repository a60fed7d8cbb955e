/* The console's verbs: watch, the box commands, extra and ota. Each returns the exit code. */
#pragma once

#include <string>
#include <vector>

#include "console_client.h"

namespace console {

struct Options {
    BrokerOptions broker;
    std::string imei;    // empty: $IOT_CLOUD_IMEI, the sandbox, the last one seen, or telemetry
    int timeout_s = 15;  // wait for an answer
    int count = 0;       // watch: records to show, 0 = forever
    bool json = false;
    bool answers = false;  // watch: also show the box's answers on its response topics
    bool fresh = false;    // watch: only what changed; a line shown before is counted, not shown again
    int width = 0;         // watch: wrap lines to this many columns (0: never)
    std::string db = "iot-telemetry.db";    // web, iot-ingest: SQLite file or postgresql:// URI
    std::string listen = "127.0.0.1:8088";  // web: address of the dashboard
};

/* Runs one verb with its words ("lock", {"interval", "30"} ...), already checked by
 * check_verb (console_options.h). */
int run_verb(const Options &opts, const std::vector<std::string> &words);
/* The usage text. */
const char *usage();

} // namespace console
