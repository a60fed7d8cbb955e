/* The console's verbs: watch, the box commands, extra and ota. Each returns the exit code. */
#pragma once

#include <string>
#include <vector>

#include "console_client.h"

namespace console {

struct Options {
    BrokerOptions broker;
    std::string imei;    // empty: taken from the first telemetry topic
    int timeout_s = 15;  // wait for an answer (or for the IMEI)
    int count = 0;       // watch: records to show, 0 = forever
    bool json = false;
};

/* Runs one verb with its words ("lock", {"interval", "30"} ...). */
int run_verb(const Options &opts, const std::vector<std::string> &words);
/* The usage text. */
const char *usage();

} // namespace console
