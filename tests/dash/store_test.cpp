/*
 * The store's address options and the thinned read of a long history, without a broker.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "console_options.h"
#include "db_url.h"
#include "ingest_bench.h"

namespace dash_test {
namespace {

// Checks the parsers of the database and listen addresses, the masking of passwords, and the
// thinned read of one box's history. The first three tests need no database and walk a table of
// texts with the expected answers. The thinning test runs once for SQLite and once for PostgreSQL:
// it opens a store, writes one batch and reads the same rows back under three point limits, so
// both backends must pick the same rows.
TEST(DbOption, TellsTheDatabaseAndRefusesWhatIsNone) {
    struct Case {
        const char *text;
        bool ok;
        store::DbTarget::Kind kind;
    } cases[] = {
        {"telemetry.db", true, store::DbTarget::Sqlite},
        {"/tmp/iot-demo/.demo/telemetry.db", true, store::DbTarget::Sqlite},
        {"postgresql://ingest@127.0.0.1:5432/iot", true, store::DbTarget::Postgres},
        {"postgres:///iot?host=/run/postgresql", true, store::DbTarget::Postgres},
        {"", false, store::DbTarget::Sqlite},
        {"postgresql://", false, store::DbTarget::Sqlite},
        {"mysql://127.0.0.1/iot", false, store::DbTarget::Sqlite},
        {"/tmp/", false, store::DbTarget::Sqlite},
        {"tele\nmetry.db", false, store::DbTarget::Sqlite},
    };
    for (const Case &c : cases) {
        store::DbTarget t;
        std::string why;
        EXPECT_EQ(store::parse_db_target(c.text, &t, &why), c.ok) << c.text;
        // The kind is compared only after a success, so the Sqlite in the refused rows is a mere
        // filler. A refusal must leave a reason in why.
        if (c.ok)
            EXPECT_EQ(t.kind, c.kind) << c.text;
        else
            EXPECT_FALSE(why.empty()) << c.text;
    }
}

TEST(DbOption, PrintsNoPassword) {
    struct Case {
        const char *text, *shown;
    } cases[] = {
        {"postgresql://ingest:s3cret@db:5432/iot", "postgresql://ingest:***@db:5432/iot"},
        {"postgresql://ingest@db/iot?password=s3cret&sslmode=require", "postgresql://ingest@db/iot?password=***&sslmode=require"},
        {"postgresql://db/iot", "postgresql://db/iot"},
        {"telemetry.db", "telemetry.db"},
    };
    // A password is masked both after the user name and as a query parameter; the rest of the
    // address must come back unchanged.
    for (const Case &c : cases)
        EXPECT_EQ(store::printable_db(c.text), c.shown);
}

TEST(ListenOption, TakesHostAndPort) {
    struct Case {
        const char *text;
        bool ok;
        const char *host;
        int port;
    } cases[] = {
        {"127.0.0.1:8088", true, "127.0.0.1", 8088}, {"localhost:80", true, "localhost", 80},
        {"[::1]:8088", true, "::1", 8088},           {"0.0.0.0:65535", true, "0.0.0.0", 65535},
        {"127.0.0.1", false, "", 0},                 {"127.0.0.1:0", false, "", 0},
        {":8088", false, "", 0},                     {"127.0.0.1:65536", false, "", 0},
        {"a b:80", false, "", 0},                    {"127.0.0.1:80x", false, "", 0},
    };
    // The brackets of an IPv6 host are dropped: "[::1]:8088" gives "::1". Ports 0 and 65536 lie
    // just outside the accepted range, and "80x" shows that the whole port text must be a number.
    for (const Case &c : cases) {
        std::string host, why;
        int port = 0;
        EXPECT_EQ(console::parse_listen(c.text, &host, &port, &why), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

class Thinning : public ::testing::TestWithParam<Backend> {};

/* A long history comes back as evenly spread rows, the first and the last among them. */
TEST_P(Thinning, KeepsFirstAndLastEvenlySpread) {
    std::string why, db;
    if (GetParam() == Backend::Sqlite) {
        std::filesystem::create_directories(std::filesystem::temp_directory_path() / "thin");
        db = std::filesystem::temp_directory_path() / "thin" / "t.db";
    } else {
        PgServer *pg = shared_pg(&why);
        ASSERT_TRUE(pg) << why;
        db = pg->database("thin", &why);
        ASSERT_FALSE(db.empty()) << why;
    }
    std::unique_ptr<store::Store> s = store::Store::open(db, &why);
    ASSERT_TRUE(s) << why;
    store::Batch b;
    for (int i = 0; i < 23; ++i) {
        store::TelemetryIn t;
        // Even i goes to the box read below: 0, 2, up to 22 make 12 records with times 1000 to
        // 1022. The other box's rows lie between them and must not count.
        t.imei = i % 2 ? "866000000000001" : "866000000000002";  // two boxes interleaved
        t.time_us = 1000 + i;
        t.fields = ride_record(i);
        t.raw = "-";
        b.records.push_back(t);
    }
    ASSERT_TRUE(s->write(b)) << s->error();
    struct Case {
        int64_t max_points;
        std::vector<int64_t> times;
    } cases[] = {
        {100, {1000, 1002, 1004, 1006, 1008, 1010, 1012, 1014, 1016, 1018, 1020, 1022}},  // all 12
        {4, {1000, 1008, 1016, 1022}},  // every 4th of 12 and the last
        {2, {1000, 1022}},
    };
    // With a limit of 4, every 3rd of 12 rows would give 4 rows plus the last, 5 in total and one
    // too many; every 4th gives 3 plus the last.
    for (const Case &c : cases) {
        std::vector<store::Row> rows;
        int64_t count = 0;
        ASSERT_TRUE(s->records_thinned("866000000000002", 0, c.max_points, &rows, &count)) << s->error();
        // The count is that of the rows before thinning, so it stays 12 under each limit.
        EXPECT_EQ(count, 12);
        std::vector<int64_t> times;
        for (const store::Row &r : rows)
            times.push_back(r[1].i);
        EXPECT_EQ(times, c.times) << "at most " << c.max_points;
    }
}

INSTANTIATE_TEST_SUITE_P(Db, Thinning, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto &info) { return std::string(backend_name(info.param)); });

} // namespace
} // namespace dash_test
