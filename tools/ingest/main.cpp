/*
 * iot-ingest: stores every box's telemetry and answers in a database (see docs/dashboard.md).
 * SIGINT and SIGTERM end it after what already arrived is written; a signal thread turns them
 * into a stop request, so no handler runs inside the store or the MQTT client.
 */
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "console_options.h"
#include "ingest_run.h"

namespace {

const char kUsage[] =
    "usage: iot-ingest [--db FILE|postgresql://...] [--host H] [--port P] [--user U] [--pass P]\n"
    "                  [--cafile CA [--cert CRT --key KEY]] [--client-id ID]\n"
    "Stores every box's telemetry records and its answers to command, extra-data and update\n"
    "requests. --db: a SQLite file (default iot-telemetry.db) or a PostgreSQL URI. The client id\n"
    "(default iot-ingest) keeps a persistent session: what arrives while iot-ingest is stopped\n"
    "is delivered when it starts again. The password may also come from IOT_CLOUD_PASS.\n";

} // namespace

int main(int argc, char **argv) {
    console::Options o;
    if (const char *p = getenv("IOT_CLOUD_PASS"))
        o.broker.pass = p;
    std::vector<std::string> words;
    std::string problem = console::parse_options(argc, argv, &o, &words);
    if (problem == "help") {
        fputs(kUsage, stdout);
        return 0;
    }
    if (problem.empty() && !words.empty())
        problem = "takes no word " + words[0];
    if (!problem.empty()) {
        fprintf(stderr, "iot-ingest: %s\n", problem.c_str());
        fputs(kUsage, stderr);
        return 2;
    }
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);  // before any thread: all inherit it
    std::thread([stops] {
        int sig = 0;
        sigwait(&stops, &sig);
        ingest::request_stop();
    }).detach();
    ingest::Totals t;
    int rc = ingest::run(o, &t);
    if (rc == 0)
        fprintf(stderr, "iot-ingest: stored %ld records, %ld answers, %ld rejects in %ld batches\n", t.records, t.answers,
                t.rejects, t.batches);
    return rc;
}
