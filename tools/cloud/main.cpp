/* iot-cloud: the cloud back end on the command line (see docs/cloud-console.md). */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console_commands.h"

int main(int argc, char **argv) {
    console::Options o;
    if (const char *p = getenv("IOT_CLOUD_PASS"))
        o.broker.pass = p;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) {
                fprintf(stderr, "iot-cloud: %s needs a value\n", name);
                exit(2);
            }
            return argv[++i];
        };
        if (a == "--host")
            o.broker.host = value("--host");
        else if (a == "--port")
            o.broker.port = atoi(value("--port"));
        else if (a == "--user")
            o.broker.user = value("--user");
        else if (a == "--pass")
            o.broker.pass = value("--pass");
        else if (a == "--imei")
            o.imei = value("--imei");
        else if (a == "--timeout")
            o.timeout_s = atoi(value("--timeout"));
        else if (a == "--count")
            o.count = atoi(value("--count"));
        else if (a == "--json")
            o.json = true;
        else if (a == "-h" || a == "--help") {
            fputs(console::usage(), stdout);
            return 0;
        } else
            words.push_back(a);
    }
    int rc = console::run_verb(o, words);
    if (rc < 0) {
        fputs(console::usage(), stderr);
        return 2;
    }
    return rc;
}
