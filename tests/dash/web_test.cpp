/*
 * The dashboard (`iot-cloud web`) over a database that iot-ingest filled from a replayed ride
 * (tests/data/nmea/city-loop.log, one record every tenth epoch): its JSON, its live events, and
 * the page in a real browser, whose table, track and plots must show exactly the rows.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "browser.h"
#include "ingest_bench.h"
#include "support/child_process.h"
#include "text_file.h"

namespace dash_test {
namespace {

// Runs the web program as a child process over a database filled through the ingest bench, and
// checks it from outside, by HTTP and in a browser. SetUp builds the same state for each test: the
// ride, a box with cell data but no position set, and a box with one old record, with the web
// program started last. Expected values come from the store itself and are compared with the data
// attributes that tag_with and attr cut out of the page. Two tests then publish one more record
// and wait until it arrives, on the event stream or in the open page.
const std::string kRide = "866123456789012", kCellOnly = "866000000000002", kSilent = "866000000000003";
// The port is fixed, so one test's web program must have stopped before the next SetUp starts
// another.
constexpr int kWebPort = 8088;

/* Positions of the ride's GGA sentences, every `step`-th epoch, in millionths of a degree. */
std::vector<std::pair<int32_t, int32_t>> ride_positions(int step) {
    std::ifstream f(std::string(IOT_SOURCE_DIR) + "/tests/data/nmea/city-loop.log");
    std::vector<std::pair<int32_t, int32_t>> out;
    int epoch = 0;
    for (std::string line; std::getline(f, line);) {
        // The epoch is counted only on GGA lines, because the right side of the || is skipped for
        // other lines. Step 10 keeps epochs 0, 10, 20 and so on.
        if (line.rfind("$GPGGA,", 0) != 0 || epoch++ % step)
            continue;
        std::vector<std::string> w;
        std::stringstream s(line);
        // Splitting at each comma keeps empty fields, so the indices below hold. A kept sentence
        // must have a position: std::stod throws on an empty text.
        for (std::string x; std::getline(s, x, ',');)
            w.push_back(x);
        // NMEA writes degrees and minutes without a separator, and d is the number of degree
        // digits: "2232.5000" with d = 2 is 22 + 32.5 / 60 = 22.541667. South and west become
        // negative.
        auto deg = [](const std::string &v, int d, const std::string &hemi) {
            double x = std::stod(v.substr(0, size_t(d))) + std::stod(v.substr(size_t(d))) / 60;
            return cloud::degrees_to_micro(hemi == "S" || hemi == "W" ? -x : x);
        };
        out.emplace_back(deg(w[2], 2, w[3]), deg(w[4], 3, w[5]));
    }
    return out;
}

/* The tag that holds `marker`, between from and to. */
std::string tag_with(const std::string &html, const std::string &marker, size_t from = 0, size_t to = std::string::npos) {
    size_t at = html.find(marker, from);
    // A marker found at or after `to` belongs to a later element. The empty result makes attr
    // return its "<no ...>" text, so a missing tag fails the comparison.
    if (at == std::string::npos || at >= to)
        return "";
    // The marker must stand inside the tag itself, with no raw angle bracket in the attribute
    // values around it.
    size_t open = html.rfind('<', at), close = html.find('>', at);
    return html.substr(open, close - open + 1);
}
std::string attr(const std::string &tag, const std::string &name) {
    // The leading space keeps "points" from matching the end of a longer name such as
    // "data-points".
    size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos)
        return "<no " + name + ">";
    // Skips the name and the three characters around it: the space, the equals sign and the
    // opening quote.
    at += name.size() + 3;
    return tag.substr(at, tag.find('"', at) - at);
}

// NULL becomes the empty text, which differs from attr's answer for a missing attribute. Use it
// for integer columns, as it reads the value's i.
std::string num(const store::Value &v) { return v.is_null() ? "" : std::to_string(v.i); }

class Dashboard : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // The counter gives each test of this process its own folder, and the process id keeps
        // parallel runs apart.
        static int n = 0;
        dir_ = std::filesystem::temp_directory_path() / ("dash-web-" + std::to_string(getpid()) + "-" + std::to_string(++n));
        bench_ = std::make_unique<IngestBench>(dir_, Backend::Sqlite);
        ASSERT_TRUE(bench_->set_up(&why)) << why;
        ASSERT_TRUE(bench_->start_ingest()) << bench_->ingest_log();
        positions_ = ride_positions(10);
        ASSERT_GE(positions_.size(), 80u);
        for (size_t i = 0; i < positions_.size(); ++i) {
            cloud::TelemetryFields f = ride_record(int(i));
            f.latitude = positions_[i].first, f.longitude = positions_[i].second;
            ASSERT_TRUE(bench_->publish(telemetry_topic(kRide), telemetry_hex(f)));
        }
        cloud::TelemetryFields cell;
        cell.csq = 19, cell.mcc = 460, cell.mnc = 0, cell.cell_id = 301, cell.tac = 10783, cell.interval = 10;
        ASSERT_TRUE(bench_->publish(telemetry_topic(kCellOnly), telemetry_hex(cell)));
        // A box last heard of ten minutes ago, locked, with a fall alarm: stale.
        store::Batch old;
        // Written straight to the store, so that its time can be set in the past.
        store::TelemetryIn t;
        t.imei = kSilent;
        t.time_us = now_us() - 600 * 1000000LL;
        t.fields = ride_record(5);
        t.fields.alarm = 1;
        t.raw = telemetry_hex(t.fields);
        old.records.push_back(t);
        ASSERT_TRUE(bench_->store().write(old)) << bench_->store().error();
        // The two extra rows are the cell-only record and the old one. Waiting here means that the
        // web program starts over a complete database.
        ASSERT_TRUE(bench_->wait_rows(int64_t(positions_.size()) + 2)) << bench_->ingest_log();
        ASSERT_TRUE(web_.start({cloud_test::built("tools/cloud/iot-cloud"), "web", "--db", bench_->db(), "--listen",
                                "127.0.0.1:" + std::to_string(kWebPort)},
                               dir_ + "/web.log"));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The log line is the sign that the server is up. The loop also ends when the program has
        // exited, and the failure then shows its log.
        while (read_file(dir_ + "/web.log").find("dashboard at") == std::string::npos) {
            ASSERT_TRUE(web_.running() && std::chrono::steady_clock::now() < deadline) << read_file(dir_ + "/web.log");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // GoogleTest calls this even after a failed assertion in SetUp, so bench_ may not have been
    // made yet.
    void TearDown() override {
        web_.stop();
        if (bench_)
            bench_->stop_ingest();
    }
    static int64_t now_us() {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    }
    std::string url(const std::string &path) { return "http://127.0.0.1:" + std::to_string(kWebPort) + path; }
    // The index is relative to the record columns: callers add 2 in a row from records(), after id
    // and time, and 4 in a fleet row. The name must exist, since an unknown one gives 0, the first
    // column.
    size_t column(const char *name) {
        const auto &cols = store::record_columns();
        for (size_t k = 0; k < cols.size(); ++k)
            if (std::string(cols[k].name) == name)
                return k;
        return 0;
    }

    std::string dir_;
    std::unique_ptr<IngestBench> bench_;
    std::vector<std::pair<int32_t, int32_t>> positions_;
    cloud_test::Child web_;
};

TEST_F(Dashboard, LiveEventsCarryNewRecords) {
    httplib::Client http("127.0.0.1", kWebPort);
    http.set_read_timeout(20, 0);
    auto fleet = http.Get("/api/fleet");
    ASSERT_TRUE(fleet && fleet->status == 200);
    EXPECT_NE(fleet->body.find("\"imei\":\"" + kSilent + "\",\"last_seen_us\":"), std::string::npos);
    EXPECT_NE(fleet->body.find("\"stale\":true"), std::string::npos) << fleet->body;
    auto bad = http.Get("/api/box?imei=86612345x");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400) << bad->body;

    std::vector<store::Row> rows;
    ASSERT_TRUE(bench_->store().records(kRide, 0, 1000, &rows));
    // The stream is asked for records after this id, so the ride already stored must not appear in
    // the update.
    const int64_t last_id = rows.back()[0].i;
    std::string stream;
    // Atomic because both threads use it. The plain string needs no lock, as this thread reads it
    // only after join.
    std::atomic<bool> opened{false};
    std::thread reader([&] {
        httplib::Client c("127.0.0.1", kWebPort);
        c.set_read_timeout(20, 0);
        c.Get(("/api/events?imei=" + kRide + "&after=" + std::to_string(last_id)).c_str(),
              [&](const char *data, size_t n) {
                  stream.append(data, n);
                  if (stream.find("event: hello") != std::string::npos)
                      opened = true;
                  // Returning false ends the request. That happens once the update event is
                  // complete, which its closing blank line shows; data may arrive in pieces, so
                  // the whole text is searched again each time.
                  return stream.find("event: update") == std::string::npos || stream.find("\n\n", stream.find("event: update")) == std::string::npos;
              });
        // Also set when the request ends without a hello, for example on a refused connection;
        // otherwise the loop below would wait forever.
        opened = true;
    });
    // The record is published only once the stream has said hello, so it has to arrive as a live
    // event.
    while (!opened)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cloud::TelemetryFields f = ride_record(4321);
    ASSERT_TRUE(bench_->publish(telemetry_topic(kRide), telemetry_hex(f)));
    reader.join();
    size_t at = stream.find("event: update");
    ASSERT_NE(at, std::string::npos) << stream;
    std::string update = stream.substr(at);
    EXPECT_NE(update.find("\"odo\":[4321]"), std::string::npos) << "only the new record follows: " << update;
    EXPECT_NE(update.find("\"count\":1,"), std::string::npos) << update;
}

TEST_F(Dashboard, BrowserShowsTheRows) {
    std::string why;
    ASSERT_TRUE(Browser::available(&why)) << why;
    Browser browser(dir_ + "/browser");
    std::string dom;
    ASSERT_TRUE(browser.dump_dom(url("/?imei=" + kRide), &dom, &why)) << why;

    // The table: one row a box, with the values of its last record.
    std::vector<store::Row> fleet;
    ASSERT_TRUE(bench_->store().fleet(&fleet));
    ASSERT_EQ(fleet.size(), 3u);
    for (const store::Row &b : fleet) {
        SCOPED_TRACE(b[0].s);
        size_t row = dom.find("<tr data-imei=\"" + b[0].s + "\"");
        ASSERT_NE(row, std::string::npos) << dom;
        // The searches below stop at the end of this row, so a missing cell is not taken from the
        // next box.
        size_t end = dom.find("</tr>", row);
        const size_t rec = 4;  // record columns start here in a fleet row
        EXPECT_EQ(attr(tag_with(dom, "class=\"seen\"", row, end), "data-value"), num(b[1]));
        std::string pack = tag_with(dom, "class=\"pack\"", row, end);
        EXPECT_EQ(attr(pack, "data-voltage"), num(b[rec + column("pack_voltage_mv")]));
        EXPECT_EQ(attr(pack, "data-charge"), num(b[rec + column("pack_charge_pct")]));
        EXPECT_EQ(attr(tag_with(dom, "class=\"lock\"", row, end), "data-value"), num(b[rec + column("motor_locked")]));
        // The class value is left open in the marker, so further class names after "alarms" still
        // match.
        EXPECT_EQ(attr(tag_with(dom, "class=\"alarms", row, end), "data-value"), num(b[rec + column("alarms")]));
        EXPECT_EQ(attr(tag_with(dom, "class=\"state\"", row, end), "data-value"), b[0].s == kSilent ? "stale" : "live");
    }
    size_t silent = dom.find("<tr data-imei=\"" + kSilent + "\"");
    EXPECT_NE(dom.substr(silent, dom.find("</tr>", silent) - silent).find(">fall<"), std::string::npos);

    // The track: the box's positions, in order.
    std::vector<store::Row> rows;
    ASSERT_TRUE(bench_->store().records(kRide, 0, 1000, &rows));
    ASSERT_EQ(rows.size(), positions_.size());
    std::string expect;
    // Builds "lat,lon lat,lon" in millionths of a degree, the form of the data-positions
    // attribute.
    for (const store::Row &r : rows)
        expect += (expect.empty() ? "" : " ") + num(r[2 + column("lat_e6")]) + "," + num(r[2 + column("lon_e6")]);
    std::string track = tag_with(dom, "id=\"track-line\"");
    EXPECT_EQ(attr(track, "data-positions"), expect);
    EXPECT_EQ(attr(track, "data-count"), std::to_string(rows.size()));
    const std::string points = attr(track, "points");
    // One comma per drawn point, so the commas count the points.
    EXPECT_EQ(std::count(points.begin(), points.end(), ','), long(rows.size()));

    // The plots end at the last record.
    const store::Row &last = rows.back();
    struct Plot {
        const char *id, *column;
    } plots[] = {{"plot-voltage", "pack_voltage_mv"}, {"plot-charge", "pack_charge_pct"}, {"plot-speed", "speed"}, {"plot-signal", "csq"}};
    for (const Plot &p : plots) {
        SCOPED_TRACE(p.id);
        size_t svg = dom.find("id=\"" + std::string(p.id) + "\"");
        ASSERT_NE(svg, std::string::npos);
        std::string line = tag_with(dom, "class=\"line\"", svg, dom.find("</svg>", svg));
        EXPECT_EQ(attr(line, "data-last-value"), num(last[2 + column(p.column)]));
        EXPECT_EQ(attr(line, "data-last-time"), num(last[1]));
        EXPECT_EQ(attr(line, "data-count"), std::to_string(rows.size()));
    }

    // The picture the README shows.
    const std::string png = std::string(IOT_BUILD_DIR) + "/dashboard.png";
    ASSERT_TRUE(browser.screenshot(url("/?imei=" + kRide), png, 1200, 1000, &why)) << why;
    EXPECT_GT(std::filesystem::file_size(png), 20000u);
}

/* The page open in the browser follows a record published after it loaded: the table, the
 * track and the plots end at the new record. */
TEST_F(Dashboard, BrowserFollowsNewRecords) {
    std::string why;
    ASSERT_TRUE(Browser::available(&why)) << why;
    Browser browser(dir_ + "/browser");
    std::unique_ptr<Browser::Page> page = browser.open(url("/?imei=" + kRide), &why);
    ASSERT_TRUE(page) << why;
    const std::string n = std::to_string(positions_.size());
    // An EventSource readyState of 1 means open. Publishing before that, or before the ride is
    // loaded, could let the new record arrive with the first load instead of as an event.
    ASSERT_TRUE(page->wait_for("document.readyState === 'complete' && ev.readyState === 1 && D.records.count === " + n, &why))
        << why;
    cloud::TelemetryFields f = ride_record(4321);
    f.latitude = 22551234, f.longitude = 114071234;
    f.pack[0].voltage = 37777, f.pack[0].soc = 42, f.speed = 99, f.csq = 7;
    ASSERT_TRUE(bench_->publish(telemetry_topic(kRide), telemetry_hex(f)));
    // The page does the sum: with 80 positions the text reads "D.records.count === 80 + 1".
    ASSERT_TRUE(page->wait_for("D.records.count === " + n + " + 1", &why)) << why;
    std::string dom;
    // Takes the document as the scripts have changed it, not the HTML first served.
    ASSERT_TRUE(page->eval("document.documentElement.outerHTML", &dom, &why)) << why;

    const std::string positions = attr(tag_with(dom, "id=\"track-line\""), "data-positions");
    // Positions are separated by spaces, so the text after the last space is the newest one.
    EXPECT_EQ(positions.substr(positions.rfind(' ') + 1), "22551234,114071234");
    EXPECT_EQ(attr(tag_with(dom, "id=\"track-line\""), "data-count"), std::to_string(positions_.size() + 1));
    size_t row = dom.find("<tr data-imei=\"" + kRide + "\"");
    ASSERT_NE(row, std::string::npos);
    std::string pack = tag_with(dom, "class=\"pack\"", row, dom.find("</tr>", row));
    EXPECT_EQ(attr(pack, "data-voltage"), "37777");
    EXPECT_EQ(attr(pack, "data-charge"), "42");
    const std::pair<const char *, const char *> plots[] = {
        {"plot-voltage", "37777"}, {"plot-charge", "42"}, {"plot-speed", "99"}, {"plot-signal", "7"}};
    for (const auto &[id, last] : plots) {
        size_t svg = dom.find("id=\"" + std::string(id) + "\"");
        ASSERT_NE(svg, std::string::npos) << id;
        EXPECT_EQ(attr(tag_with(dom, "class=\"line\"", svg, dom.find("</svg>", svg)), "data-last-value"), last) << id;
    }
}

} // namespace
} // namespace dash_test
