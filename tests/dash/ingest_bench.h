/*
 * What the ingest and dashboard tests share: a broker, a database (a SQLite file, or a
 * database on the suite's PostgreSQL server), iot-ingest started as the real program, a
 * publisher playing the boxes, and the store opened for reading back.
 */
#pragma once

#include <memory>
#include <string>

#include "cloud/bench_peers.h"
#include "cloud/telemetry_record.h"
#include "console_client.h"
#include "pg_server.h"
#include "store.h"

namespace dash_test {

enum class Backend { Sqlite, Postgres };
const char *backend_name(Backend b);

/* The suite's PostgreSQL server, started on first use and kept for the process. */
PgServer *shared_pg(std::string *why);

/* A telemetry record of a ride: position i of a small loop, odo = seq (tells records apart). */
cloud::TelemetryFields ride_record(int seq);
std::string telemetry_hex(const cloud::TelemetryFields &f);
std::string telemetry_topic(const std::string &imei);

class IngestBench {
public:
    /* dir: a fresh folder for logs and the SQLite file. */
    IngestBench(std::string dir, Backend backend, PgServer *pg = nullptr)
        : dir_(std::move(dir)), backend_(backend), broker_(dir_), pg_(pg) {}
    /* Broker, database and publisher; false with the reason. */
    bool set_up(std::string *why);
    /* Starts iot-ingest (after the words of `wrapper`, e.g. taskset) and waits until it
     * subscribed. */
    bool start_ingest(const std::vector<std::string> &wrapper = {});
    pid_t ingest_pid() const { return ingest_.pid(); }
    /* SIGTERM and wait for its end (it writes what arrived first). */
    void stop_ingest();
    bool publish(const std::string &topic, const std::string &payload) { return pub_.publish(topic, payload); }
    int broker_port() const { return broker_.port(); }
    /* Waits (on the database's change signal) until records+answers+rejects reach n. */
    bool wait_rows(int64_t n, int timeout_ms = 20000);
    store::Store &store() { return *store_; }
    const std::string &db() const { return db_; }
    std::string ingest_log() const;

private:
    std::string dir_;
    Backend backend_;
    cloud_test::Broker broker_;
    cloud_test::Child ingest_;
    PgServer *pg_;  // the PostgreSQL server to use; null: the suite's
    std::string db_;
    console::Client pub_;
    std::unique_ptr<store::Store> store_;
};

} // namespace dash_test
