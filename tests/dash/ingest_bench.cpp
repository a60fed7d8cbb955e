/*
 * Runs the chain the tests need: records go as hex text through a broker to a running iot-ingest,
 * which writes them to a database that is read back here over a connection of its own. set_up()
 * has to come first, as it settles the database that start_ingest() hands to the program and that
 * the store opens. Ingest can then be stopped and started again on the same database and log, and
 * wait_rows() tells when published messages have been stored.
 */
#include "ingest_bench.h"

#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "console_decode.h"
#include "support/child_process.h"
#include "text_file.h"

namespace dash_test {

const char *backend_name(Backend b) { return b == Backend::Sqlite ? "SQLite" : "PostgreSQL"; }

// A failed start is remembered: later calls give the same reason at once instead of trying again.
// On success why is set to an empty string.
PgServer *shared_pg(std::string *why) {
    static std::unique_ptr<PgServer> server;
    static std::string failure;
    if (!server && failure.empty()) {
        std::string dir = std::filesystem::temp_directory_path() / ("dash-pg-" + std::to_string(getpid()));
        auto s = std::make_unique<PgServer>(dir);
        if (s->start(&failure))
            server = std::move(s);
    }
    *why = failure;
    return server.get();
}

// The same seq gives the same record, so a test can build it again to compare. For seq 3 the speed
// is 150 + 21 = 171, the charge 92 and the voltage 41000 - 150 = 40850.
cloud::TelemetryFields ride_record(int seq) {
    cloud::TelemetryFields f;
    const double a = seq * 0.1;
    f.latitude = cloud::degrees_to_micro(22.54 + 0.004 * std::sin(a));
    f.longitude = cloud::degrees_to_micro(114.06 + 0.006 * std::cos(a) + 0.0001 * seq);
    f.altitude = 12;
    f.gps_signal = 180;
    f.csq = uint8_t(14 + seq % 10);
    f.odo = uint32_t(seq);
    f.speed = uint16_t(150 + (seq * 7) % 90);
    f.cadence = 60;
    f.support_level = 2;
    f.battery_number = 1;
    f.pack[0].soc = uint8_t(95 - seq % 60);
    f.pack[0].voltage = uint16_t(41000 - (seq % 60) * 50);
    f.pack[0].current = 900;
    f.pack[0].temperature = 27;
    f.pack[0].charging = 0;
    f.bits_field8 = uint8_t(seq % 5 == 0 ? 0x03 : 0x01);
    f.alarm = uint8_t(seq % 17 == 0 ? 1 : 0);
    f.interval = 10;
    return f;
}

std::string telemetry_hex(const cloud::TelemetryFields &f) {
    uint8_t rec[cloud::kTelemetryLen];
    cloud::encode_telemetry(f, rec);
    return console::to_hex(rec, sizeof rec);
}

std::string telemetry_topic(const std::string &imei) { return "cv/ebike/devices/" + imei + "/common/data/"; }

bool IngestBench::set_up(std::string *why) {
    std::filesystem::create_directories(dir_);
    if (!broker_.start()) {
        *why = "the mosquitto broker did not start (Debian package mosquitto)";
        return false;
    }
    if (backend_ == Backend::Sqlite) {
        db_ = dir_ + "/telemetry.db";
    } else {
        PgServer *pg = pg_ ? pg_ : shared_pg(why);
        if (!pg)
            return false;
        // Counts across all benches of the process, since CREATE DATABASE fails on a name that
        // exists; the pid keeps processes apart.
        static int n = 0;
        db_ = pg->database("t" + std::to_string(getpid()) + "_" + std::to_string(++n), why);
        if (db_.empty())
            return false;
    }
    store_ = store::Store::open(db_, why);
    if (!store_)
        return false;
    console::BrokerOptions o;
    o.port = broker_.port();
    if (!pub_.connect(o, why))
        return false;
    return true;
}

bool IngestBench::start_ingest(const std::vector<std::string> &wrapper) {
    // A restart adds to the same log, so the lines of earlier runs are counted first; otherwise an
    // old one would pass for the new start.
    const int before = iot_test::count_of(ingest_log(), "iot-ingest: storing");
    std::vector<std::string> argv = wrapper;
    for (const std::string &w : {cloud_test::built("tools/ingest/iot-ingest"), std::string("--db"), db_,
                                 std::string("--port"), std::to_string(broker_.port())})
        argv.push_back(w);
    if (!ingest_.start(argv, dir_ + "/ingest.log"))
        return false;
    // Subscribed once it says where it stores.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && ingest_.running()) {
        if (iot_test::count_of(ingest_log(), "iot-ingest: storing") > before)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void IngestBench::stop_ingest() { ingest_.stop(); }

bool IngestBench::wait_rows(int64_t n, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    store_->db().wait_change(0);  // watching from before the first count: no commit slips by
    // Counting comes before the deadline check, so rows already there pass even with no time left.
    // A failed count is treated as rows still to come.
    for (;;) {
        int64_t r = 0, a = 0, j = 0;
        if (store_->counts(&r, &a, &j) && r + a + j >= n)
            return true;
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            return false;
        store_->db().wait_change(std::min(left, 1000));
    }
}

std::string IngestBench::ingest_log() const { return read_file(dir_ + "/ingest.log"); }

} // namespace dash_test
