/* iot-cloud: the cloud back end on the command line (see docs/cloud-console.md). */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console_commands.h"
#include "console_options.h"
#include "web_server.h"

int main(int argc, char **argv) {
    console::Options o;
    if (const char *p = getenv("IOT_CLOUD_PASS"))
        o.broker.pass = p;
    std::vector<std::string> words;
    std::string problem = console::parse_command_line(argc, argv, &o, &words);
    if (problem == "help") {
        fputs(console::usage(), stdout);
        return 0;
    }
    if (!problem.empty() && problem != "no verb given") {
        // One line saying what is wrong; the whole usage only on request.
        fprintf(stderr, "iot-cloud: %s (--help lists every verb and option)\n", problem.c_str());
        return 2;
    }
    if (!problem.empty()) {
        fprintf(stderr, "iot-cloud: %s\n", problem.c_str());
        fputs(console::usage(), stderr);
        return 2;
    }
    if (words[0] == "web")
        return web::run(o);  // the dashboard (tools/web)
    int rc = console::run_verb(o, words);
    if (rc < 0) {
        fputs(console::usage(), stderr);
        return 2;
    }
    return rc;
}
