/*
 * iot-ingest against a real broker, on SQLite and on PostgreSQL: what each kind of message
 * becomes in the store, and a restart in the middle of a stream that loses no record.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "cloud/cmd_record.h"
#include "cloud/extra_record.h"
#include "console_decode.h"
#include "ingest_bench.h"
#include "support/child_process.h"

namespace dash_test {
namespace {

// Sorts after 866000000000002, the other box used below; the checks on the fleet's order rely on
// it.
const std::string kImei = "866123456789012";
const std::string kRoot = "cv/ebike/devices/";

// Runs each TEST_P once per backend, with a broker, database and iot-ingest of its own, so rows
// counted in one test cannot come from another.
class Ingest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        std::string why;
        dir_ = std::filesystem::temp_directory_path() / ("ingest-" + std::to_string(getpid()) + "-" + std::to_string(++n_));
        bench_ = std::make_unique<IngestBench>(dir_, GetParam());
        ASSERT_TRUE(bench_->set_up(&why)) << why;
        ASSERT_TRUE(bench_->start_ingest()) << bench_->ingest_log();
    }
    // Runs even when an assertion in SetUp failed, hence the check that the bench was made.
    void TearDown() override {
        if (bench_)
            bench_->stop_ingest();
    }
    // Finds a record column by name, so the checks don't depend on the column order. first is the
    // number of columns that come before the record's own: 4 in a fleet row, 2 in a row of
    // records(). An unknown name gives a text that fails the comparison.
    std::string col(const store::Row &r, const char *name, size_t first) {
        const auto &cols = store::record_columns();
        for (size_t k = 0; k < cols.size(); ++k)
            if (std::string(cols[k].name) == name)
                return r[first + k].is_null() ? "NULL" : std::to_string(r[first + k].i);
        return "no column";
    }
    // Static because gtest makes a new fixture object for each test; a plain member would give the
    // same folder name again.
    static int n_;
    std::string dir_;
    std::unique_ptr<IngestBench> bench_;
};
int Ingest::n_ = 0;

std::string hex_of(const std::vector<uint8_t> &b) { return console::to_hex(b.data(), b.size()); }

TEST_P(Ingest, EveryKindOfMessageBecomesARow) {
    // With seq 3, bits_field8 is 0x01 (3 is not a multiple of 5), which the checks below expect as
    // bike on, motor not locked and light off.
    cloud::TelemetryFields fix = ride_record(3);
    cloud::TelemetryFields cell;  // no fix: serving cell, bike blank
    cell.csq = 21, cell.mcc = 460, cell.mnc = 0, cell.cell_id = 301, cell.tac = 10783, cell.interval = 30;
    ASSERT_TRUE(bench_->publish(telemetry_topic(kImei), telemetry_hex(fix)));
    ASSERT_TRUE(bench_->publish(telemetry_topic("866000000000002"), telemetry_hex(cell)));
    // A lock answer (CmdId 2, result 1), an extra-data answer and an update result.
    cloud::CmdHead h;
    h.message_no = 0x01020304, h.cmd_id = cloud::kCmdMotorLock;
    uint8_t ans[15];
    // The result 1 in two bytes, low byte first.
    const uint8_t one[2] = {1, 0};
    cloud::write_cmd_record(h, one, 2, ans, sizeof ans);
    // The 4711 that ends the topic and the message_no inside the record are different numbers on
    // purpose of the checks: they must come back in separate columns.
    ASSERT_TRUE(bench_->publish(kRoot + kImei + "/cmd/response/4711", console::to_hex(ans, sizeof ans)));
    cloud::ExtraFields ex;
    ex.message_no = 77;
    uint8_t extra[cloud::kExtraRecordLen];
    cloud::encode_extra(ex, extra);
    ASSERT_TRUE(bench_->publish(kRoot + kImei + "/extra_data/response/9", console::to_hex(extra, sizeof extra)));
    ASSERT_TRUE(bench_->publish(kRoot + kImei + "/ota/response/5", hex_of({1, 2, 3, 6, 5, 0, 0, 0, 1, 1})));
    // What cannot be decoded is kept with the reason.
    struct Bad {
        // Each entry is refused for a different reason. Cutting the hex text to 100 characters
        // leaves 50 bytes; replacing its first two characters with 09 spoils the head but keeps
        // the length; the last entry has a good payload, so its topic alone is at fault.
        std::string topic, payload, reason;
    } bad[] = {
        {telemetry_topic(kImei), "not hex!", "not hex text"},
        {telemetry_topic(kImei), telemetry_hex(fix).substr(0, 100), "telemetry record of 50 bytes, not 108"},
        {telemetry_topic(kImei), "09" + telemetry_hex(fix).substr(2), "not a telemetry record (head or length field)"},
        {kRoot + kImei + "/cmd/response/1", "0102", "cmd answer without the record head 01 02 03 06"},
        {kRoot + "box-1/common/data/", telemetry_hex(fix), "no IMEI in the topic"},
    };
    for (const Bad &b : bad)
        ASSERT_TRUE(bench_->publish(b.topic, b.payload));
    // Two telemetry records, three answers and five rejects make 10 rows. Ingest works in its own
    // process, so nothing may be read from the store before they are all in.
    ASSERT_TRUE(bench_->wait_rows(5 + int64_t(std::size(bad)))) << bench_->ingest_log();

    std::vector<store::Row> fleet;
    ASSERT_TRUE(bench_->store().fleet(&fleet)) << bench_->store().error();
    // The rejected messages add no box: box-1 must not show up here.
    ASSERT_EQ(fleet.size(), 2u);
    // Sorted by IMEI: the cell-only box first.
    EXPECT_EQ(fleet[0][0].s, "866000000000002");
    EXPECT_EQ(col(fleet[0], "lat_e6", 4), "NULL");
    EXPECT_EQ(col(fleet[0], "cell_id", 4), "301");
    EXPECT_EQ(col(fleet[0], "speed", 4), "NULL") << "a blank stays blank";
    EXPECT_EQ(col(fleet[0], "interval_s", 4), "30");
    EXPECT_EQ(fleet[1][0].s, kImei);
    EXPECT_EQ(col(fleet[1], "lat_e6", 4), std::to_string(fix.latitude));
    EXPECT_EQ(col(fleet[1], "lon_e6", 4), std::to_string(fix.longitude));
    EXPECT_EQ(col(fleet[1], "mcc", 4), "NULL");
    EXPECT_EQ(col(fleet[1], "pack_voltage_mv", 4), std::to_string(fix.pack[0].voltage));
    EXPECT_EQ(col(fleet[1], "pack_charge_pct", 4), std::to_string(fix.pack[0].soc));
    EXPECT_EQ(col(fleet[1], "speed", 4), std::to_string(fix.speed));
    EXPECT_EQ(col(fleet[1], "csq", 4), std::to_string(fix.csq));
    EXPECT_EQ(col(fleet[1], "bike_on", 4), "1");
    EXPECT_EQ(col(fleet[1], "motor_locked", 4), "0");
    EXPECT_EQ(col(fleet[1], "light", 4), "0");
    // The box's last_seen is its last message, the extra-data answers included.
    EXPECT_GE(fleet[1][1].i, fleet[1][3].i);

    std::vector<store::Row> recs;
    ASSERT_TRUE(bench_->store().records(kImei, 0, 100, &recs));
    // Three of the bad messages came on this box's topic too; they must be among the rejects, not
    // here.
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].back().i, 10) << "interval_s is the last column";

    std::vector<store::Row> answers;
    ASSERT_TRUE(bench_->store().answers(&answers));
    // Answers are expected in the order they were published: lock, extra data, update.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0][2].s, "cmd");
    EXPECT_EQ(answers[0][3].s, "4711");
    EXPECT_EQ(answers[0][4].i, 0x01020304);
    EXPECT_EQ(answers[0][5].i, 2);
    EXPECT_EQ(answers[0][6].i, 1);
    EXPECT_EQ(answers[0][8].s, "lock (2) answered 1");
    EXPECT_EQ(answers[1][2].s, "extra_data");
    EXPECT_EQ(answers[1][4].i, 77);
    EXPECT_NE(answers[1][8].s.find("\"box_model\":\"NBox20\""), std::string::npos) << answers[1][8].s;
    EXPECT_EQ(answers[2][2].s, "ota");
    EXPECT_EQ(answers[2][6].i, 1);
    EXPECT_EQ(answers[2][8].s, "update of node 1 done");

    std::vector<store::Row> rejects;
    ASSERT_TRUE(bench_->store().rejects(&rejects));
    ASSERT_EQ(rejects.size(), std::size(bad));
    for (size_t k = 0; k < std::size(bad); ++k) {
        EXPECT_EQ(rejects[k][1].s, bad[k].topic);
        // The payload is kept as the hex of the characters that arrived, even if these were hex
        // text themselves: "0102" is stored as 30313032.
        EXPECT_EQ(rejects[k][2].s, console::to_hex(reinterpret_cast<const uint8_t *>(bad[k].payload.data()), bad[k].payload.size()));
        EXPECT_EQ(rejects[k][3].s, bad[k].reason);
    }
}

/* Records published without a pause while iot-ingest stops and starts again, twice: every
 * record is stored, none twice. */
TEST_P(Ingest, RestartLosesNoRecord) {
    constexpr int kRecords = 600;
    // Shared between the publishing thread and the test's own. sent goes up after a publish
    // succeeded, and done is set on failure too, so that wait_sent cannot hang on a publisher that
    // gave up.
    std::atomic<int> sent{0};
    std::atomic<bool> done{false};
    std::thread publisher([&] {
        for (int i = 0; i < kRecords; ++i) {
            if (!bench_->publish(telemetry_topic(kImei), telemetry_hex(ride_record(i))))
                break;
            sent = i + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a steady stream, not a burst
        }
        done = true;
    });
    auto wait_sent = [&](int n) {
        while (sent < n && !done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // Stops while the stream is running, so records may be on their way to ingest or read but not
    // yet written.
    wait_sent(150);
    bench_->stop_ingest();
    wait_sent(300);  // published while nobody ingests: the broker holds them
    ASSERT_TRUE(bench_->start_ingest()) << bench_->ingest_log();
    wait_sent(400);
    // The second stop comes soon after a start, when the records held by the broker have just been
    // handed over along with new ones.
    bench_->stop_ingest();
    ASSERT_TRUE(bench_->start_ingest()) << bench_->ingest_log();
    publisher.join();
    // If a publish failed the thread ended early; checked here so that this is not taken for a
    // record lost by ingest.
    ASSERT_EQ(sent.load(), kRecords);
    ASSERT_TRUE(bench_->wait_rows(kRecords)) << bench_->ingest_log();
    std::vector<store::Row> recs;
    // The limit is far above 600, so records stored twice would show up instead of being cut off.
    ASSERT_TRUE(bench_->store().records(kImei, 0, 10 * kRecords, &recs));
    // A multiset keeps duplicates, which a set would hide. odo equals the seq of the record, so
    // each of 0 to 599 must be there exactly once.
    std::multiset<int64_t> odo;
    for (const store::Row &r : recs)
        odo.insert(std::stoll(col(r, "odo", 2)));
    EXPECT_EQ(recs.size(), size_t(kRecords));
    for (int i = 0; i < kRecords; ++i)
        EXPECT_EQ(odo.count(i), 1u) << "record " << i;
    // Two stops, two closing lines: the third run is still going until TearDown. The start line
    // says "storing", which this text does not match.
    EXPECT_EQ(iot_test::count_of(bench_->ingest_log(), "iot-ingest: stored"), 2) << bench_->ingest_log();
}

/* The database server restarts while records come: iot-ingest keeps the batch it could not
 * write, connects again and stores every record. */
TEST(IngestPostgres, ServerRestartLosesNoRecord) {
    std::string why;
    const std::string dir = std::filesystem::temp_directory_path() / ("pg-restart-" + std::to_string(getpid()));
    // A server of its own on another port, so that stopping it leaves the shared one alone.
    // Declared before the bench, it also outlives the bench that points to it.
    PgServer pg(dir + "/pg", 5433);
    ASSERT_TRUE(pg.start(&why)) << why;
    IngestBench bench(dir, Backend::Postgres, &pg);
    ASSERT_TRUE(bench.set_up(&why)) << why;
    ASSERT_TRUE(bench.start_ingest()) << bench.ingest_log();
    constexpr int kRecords = 90;
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(bench.publish(telemetry_topic(kImei), telemetry_hex(ride_record(i))));
    // The first 30 are stored before the stop, so ingest is known to have had a working connection
    // to lose.
    ASSERT_TRUE(bench.wait_rows(30)) << bench.ingest_log();
    pg.stop();
    for (int i = 30; i < 60; ++i)
        ASSERT_TRUE(bench.publish(telemetry_topic(kImei), telemetry_hex(ride_record(i))));
    // iot-ingest has met the stopped server before it comes back.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (bench.ingest_log().find("cannot write") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << bench.ingest_log();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Starts on the same data folder, so the first 30 records are still there.
    ASSERT_TRUE(pg.start(&why)) << why;
    for (int i = 60; i < kRecords; ++i)
        ASSERT_TRUE(bench.publish(telemetry_topic(kImei), telemetry_hex(ride_record(i))));
    ASSERT_TRUE(bench.wait_rows(kRecords)) << bench.ingest_log();
    std::vector<store::Row> recs;
    ASSERT_TRUE(bench.store().records(kImei, 0, 1000, &recs)) << bench.store().error();
    // wait_rows is content with 90 or more; this also catches a batch written twice, for instance
    // once before the connection broke and again after.
    EXPECT_EQ(recs.size(), size_t(kRecords));
    // Ends ingest while the server is still up, so its last writes have somewhere to go.
    bench.stop_ingest();
}

// The backend's name becomes part of the test name, where gtest takes letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Db, Ingest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto &info) { return std::string(backend_name(info.param)); });

} // namespace
} // namespace dash_test
