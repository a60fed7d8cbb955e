/*
 * iot-ingest and the dashboard under load, on SQLite and on PostgreSQL (a server of the
 * bench's own, in its private network namespace). iot-ingest runs pinned to one core.
 *   - BM_IngestPaced: a fleet of 10,000 boxes reporting every 10 s, that is 1,000 records a
 *     second for 10 s, published at their deadlines by a client replaying ride records; the
 *     delay from publish to iot-ingest's arrival stamp (p50, p99), how long after the last
 *     publish the last row is there, and the core share iot-ingest used;
 *   - BM_IngestFlat: 20,000 records as fast as four publishers send them, beside a plain
 *     subscriber on the same broker (the broker's delivery rate): rows a second iot-ingest
 *     sustains against what the broker delivers;
 *   - BM_PageLoad: a box with 100,000 records: the page's HTTP time and size, and chromium
 *     loading it (--dump-dom, start to end) beside chromium loading a page of one record.
 */
#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <httplib.h>
#include <thread>

#include "browser.h"
#include "ingest_bench.h"
#include "support/namespace.h"
#include "support/proc_figures.h"

namespace {

using Clock = std::chrono::steady_clock;
using dash_test::Backend;

// Wall-clock microseconds since the epoch, because the send times are compared with arrival stamps
// another process writes; a steady clock has no epoch that both sides share. Deadlines and local
// durations use Clock instead.
int64_t wall_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Pads the box number to seven digits behind an eight-digit prefix, which gives the fifteen digits
// of an IMEI: 42 becomes 866000000000042. The number must be non-negative and have at most seven
// digits, because 7 - n.size() is unsigned and would wrap.
std::string imei_of(int box) {
    std::string n = std::to_string(box);
    return "86600000" + std::string(7 - n.size(), '0') + n;
}

/* The last core this process may use: iot-ingest runs there alone among the bench's own. */
std::vector<std::string> one_core() {
    // The mask is the one this process was given, so the choice respects a container's or a
    // caller's own limits: with cores 0 to 3 allowed, the prefix ends in "-c 3". An empty mask
    // leaves core 0.
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    int last = 0;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set))
            last = c;
    // A command prefix: taskset sets the affinity and then execs the command that follows it in
    // the same process, so no wrapper is left running in between.
    return {"/usr/bin/taskset", "-c", std::to_string(last)};
}

// Builds a fresh bench and, unless ingest is false, starts iot-ingest on its core. On failure the
// state is already marked as skipped and the result is null, so a caller only has to return.
std::unique_ptr<dash_test::IngestBench> make_bench(Backend b, benchmark::State &state, bool ingest = true) {
    static int n = 0;
    // The process id and a running number keep the directories apart, since one process calls this
    // once for each backend of each benchmark.
    std::string dir = std::filesystem::temp_directory_path() / ("dash-bench-" + std::to_string(getpid()) + "-" + std::to_string(++n));
    auto bench = std::make_unique<dash_test::IngestBench>(dir, b);
    std::string why;
    if (!bench->set_up(&why) || (ingest && !bench->start_ingest(one_core()))) {
        state.SkipWithError(("bench set-up: " + why).c_str());
        return nullptr;
    }
    return bench;
}

// Takes the vector by value because it sorts it. The index is p * n cut to a whole number: four
// values at p = 0.5 give index 2, the third smallest. The clamp keeps p = 1 on the last element.
double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// A stored row has two columns ahead of the record columns, the second being the arrival stamp,
// hence the offset of 2. A match is therefore at least 2, and 0 means that there is no such
// column.
size_t odo_column() {
    const auto &cols = store::record_columns();
    for (size_t k = 0; k < cols.size(); ++k)
        if (std::string(cols[k].name) == "odo")
            return 2 + k;
    return 0;
}

void BM_IngestPaced(benchmark::State &state) {
    // The argument is cast straight to the enum, so the order of Backend has to agree with the
    // "postgres" label of the registration: 0 for SQLite, 1 for PostgreSQL.
    const Backend backend = Backend(state.range(0));
    constexpr int kRate = 1000, kSeconds = 10, kBoxes = 10000, kRecords = kRate * kSeconds;
    for (auto _ : state) {
        auto bench = make_bench(backend, state);
        if (!bench)
            return;
        std::vector<std::string> payload;
        for (int i = 0; i < 100; ++i)
            payload.push_back(dash_test::telemetry_hex(dash_test::ride_record(i)));
        std::vector<int64_t> sent_us(kRecords);
        bench::ProcFigures before = bench::proc_figures(bench->ingest_pid());
        const auto t0 = Clock::now();
        for (int i = 0; i < kRecords; ++i) {
            // Each deadline counts from t0 and not from the previous send, so one late publish
            // does not shift the ones after it. Record 2500 is due at 2.5 s. The product is formed
            // in 64 bits because 9999 * 1000000 does not fit in 32.
            std::this_thread::sleep_until(t0 + std::chrono::microseconds(int64_t(i) * 1000000 / kRate));
            cloud::TelemetryFields f = dash_test::ride_record(i % 100);
            // The odometer carries the record's index, which lets a row read back later be matched
            // to its send time whatever order the rows come in.
            f.odo = uint32_t(i);
            // Stamped before the call, so the time spent in publish itself is part of the delay.
            sent_us[size_t(i)] = wall_us();
            bench->publish(dash_test::telemetry_topic(imei_of(i % kBoxes)), dash_test::telemetry_hex(f));
        }
        const int64_t last_publish_us = wall_us();
        // Running out of time does not end the benchmark: all_stored becomes 0, and "stored" shows
        // how many rows were really read back.
        bool all = bench->wait_rows(kRecords, 60000);
        const int64_t all_rows_us = wall_us();
        bench::ProcFigures after = bench::proc_figures(bench->ingest_pid());
        std::vector<double> delay_ms;
        for (int box = 0; box < kBoxes; ++box) {
            std::vector<store::Row> rows;
            bench->store().records(imei_of(box), 0, 1000, &rows);
            // Both stamps are in microseconds: a row stamped 3500 us after its publish adds 3.5
            // ms. The odometer indexes sent_us directly, so the store may hold only rows sent by
            // the loop above.
            for (const store::Row &r : rows)
                delay_ms.push_back(double(r[1].i - sent_us[size_t(r[odo_column()].i)]) / 1000);
        }
        state.counters["stored"] = double(delay_ms.size());
        state.counters["all_stored"] = all;
        state.counters["arrival_p50_ms"] = percentile(delay_ms, 0.5);
        state.counters["arrival_p99_ms"] = percentile(delay_ms, 0.99);
        state.counters["last_row_after_last_publish_ms"] = double(all_rows_us - last_publish_us) / 1000;
        // CPU seconds over elapsed seconds, so 1.0 is one core fully used; 2.5 s of CPU in 10 s
        // gives 0.25. The window ends before the rows are read back, which keeps those queries out
        // of it.
        state.counters["ingest_core_share"] = (after.cpu_s - before.cpu_s) / (after.seconds - before.seconds);
        state.SetIterationTime(double(all_rows_us - sent_us[0]) / 1e6);
    }
}
BENCHMARK(BM_IngestPaced)->ArgName("postgres")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_IngestFlat(benchmark::State &state) {
    const Backend backend = Backend(state.range(0));
    constexpr int kRecords = 20000;
    for (auto _ : state) {
        auto bench = make_bench(backend, state);
        if (!bench)
            return;
        console::Client plain;
        console::BrokerOptions o;
        o.port = bench->broker_port();
        std::string why;
        // Subscribed before the first publish, since the broker would not deliver earlier records
        // to it and the count would fall short.
        if (!plain.connect(o, &why) || !plain.subscribe("cv/ebike/devices/+/common/data/")) {
            state.SkipWithError("plain subscriber");
            return;
        }
        std::atomic<int64_t> plain_done_us{0};
        std::thread counter([&] {
            std::deque<console::Message> got;
            size_t n = 0;
            // Ends at the full count or at the first call that brings nothing, so a lost message
            // cannot block the join further down.
            while (n < size_t(kRecords)) {
                got.clear();
                size_t k = plain.receive_all(&got, 10000, 20000);
                if (!k)
                    break;
                n += k;
            }
            plain_done_us = wall_us();
        });
        // Four publishers at once: one waits for each acknowledgement, which caps it below
        // what the broker and iot-ingest take.
        constexpr int kPublishers = 4;
        // The connections are made before t0, so their set-up is not in the rates. Each sender
        // thread then has a client of its own.
        std::vector<std::unique_ptr<console::Client>> pubs;
        for (int p = 0; p < kPublishers; ++p) {
            pubs.push_back(std::make_unique<console::Client>());
            if (!pubs.back()->connect(o, &why)) {
                state.SkipWithError("publisher");
                return;
            }
        }
        // Encoded once, outside the timed part. One text can serve all records because this
        // benchmark counts rows and does not match them to their sends.
        const std::string hex = dash_test::telemetry_hex(dash_test::ride_record(7));
        bench::ProcFigures before = bench::proc_figures(bench->ingest_pid());
        const int64_t t0 = wall_us();
        std::vector<std::thread> senders;
        for (int p = 0; p < kPublishers; ++p)
            senders.emplace_back([&, p] {
                // The publishers stride through the indexes without a shared counter: number 1
                // sends 1, 5, 9 and so on to 19997. Together they cover each index once, and each
                // box gets two records.
                for (int i = p; i < kRecords; i += kPublishers)
                    pubs[size_t(p)]->publish(dash_test::telemetry_topic(imei_of(i % 10000)), hex);
            });
        for (std::thread &t : senders)
            t.join();
        const int64_t published = wall_us();
        bool all = bench->wait_rows(kRecords, 120000);
        const int64_t stored = wall_us();
        bench::ProcFigures after = bench::proc_figures(bench->ingest_pid());
        // Joined before plain_done_us is read, which would otherwise still be 0 if the subscriber
        // lags. The iot-ingest figures are already taken, so this wait does not stretch them.
        counter.join();
        state.counters["all_stored"] = all;
        // The three rates share the start t0 and the record count, so they compare directly:
        // 20,000 records in 4 s are 5,000 a second.
        state.counters["published_per_s"] = kRecords / (double(published - t0) / 1e6);
        state.counters["broker_delivered_per_s"] = kRecords / (double(plain_done_us - t0) / 1e6);
        state.counters["stored_per_s"] = kRecords / (double(stored - t0) / 1e6);
        state.counters["ingest_core_share"] = (after.cpu_s - before.cpu_s) / (after.seconds - before.seconds);
        state.SetIterationTime(double(stored - t0) / 1e6);
    }
}
BENCHMARK(BM_IngestFlat)->ArgName("postgres")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

/* Runs `iot-cloud web` on the bench's database until the end of the scope. */
struct Web {
    cloud_test::Child proc;
    // Returns true only once the port accepts a connection, so the first request does not race the
    // server's start-up. It gives up when the process ends early or after 20 s.
    bool start(const std::string &db, const std::string &log) {
        if (!proc.start({cloud_test::built("tools/cloud/iot-cloud"), "web", "--db", db, "--listen", "127.0.0.1:8088"}, log))
            return false;
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline && proc.running()) {
            if (cloud_test::tcp_port_open(8088))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

void BM_PageLoad(benchmark::State &state) {
    const Backend backend = Backend(state.range(0));
    constexpr int kRows = 100000;
    for (auto _ : state) {
        // No iot-ingest here: the rows are written straight to the store.
        auto bench = make_bench(backend, state, false);
        if (!bench)
            return;
        const std::string big = imei_of(1), small = imei_of(2);
        store::Batch b;
        // Records are 10 s apart (10,000,000 us) and end just before now, so 100,000 of them reach
        // back about 11.6 days.
        const int64_t start = wall_us() - int64_t(kRows) * 10000000;
        for (int i = 0; i < kRows; ++i) {
            store::TelemetryIn t;
            t.imei = big;
            t.time_us = start + int64_t(i) * 10000000;
            t.fields = dash_test::ride_record(i);
            t.raw = "-";
            b.records.push_back(std::move(t));
            // Written in batches of 5000, which keeps memory and each write bounded. Should kRows
            // not be a multiple of that, the rest goes out with the small box's record after the
            // loop.
            if (b.records.size() == 5000) {
                bench->store().write(b);
                b.clear();
            }
        }
        store::TelemetryIn t;
        t.imei = small, t.time_us = wall_us(), t.fields = dash_test::ride_record(1), t.raw = "-";
        b.records.push_back(t);
        bench->store().write(b);
        // Declared after bench and so destroyed before it: the server is gone before the database
        // it reads.
        Web web;
        std::string dir = std::filesystem::temp_directory_path() / ("dash-page-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        if (!web.start(bench->db(), dir + "/web.log")) {
            state.SkipWithError("iot-cloud web did not start");
            return;
        }
        httplib::Client http("127.0.0.1", 8088);
        http.set_read_timeout(60, 0);
        auto t0 = Clock::now();
        auto page = http.Get(("/?imei=" + big).c_str());
        const double http_s = std::chrono::duration<double>(Clock::now() - t0).count();
        dash_test::Browser browser(dir);
        std::string dom, why;
        t0 = Clock::now();
        // The one-record page is the baseline for chromium's own start and exit. The large page
        // comes second, so dom holds its text when the record count is looked up below.
        bool ok_small = browser.dump_dom("http://127.0.0.1:8088/?imei=" + small, &dom, &why);
        const double small_s = std::chrono::duration<double>(Clock::now() - t0).count();
        t0 = Clock::now();
        bool ok_big = browser.dump_dom("http://127.0.0.1:8088/?imei=" + big, &dom, &why);
        const double big_s = std::chrono::duration<double>(Clock::now() - t0).count();
        // Checked before page->body is read, because a failed request leaves the result empty.
        if (!page || !ok_small || !ok_big) {
            state.SkipWithError(("page load: " + why).c_str());
            return;
        }
        state.counters["http_ms"] = http_s * 1e3;
        state.counters["page_kib"] = double(page->body.size()) / 1024;
        state.counters["browser_ms"] = big_s * 1e3;
        state.counters["browser_one_record_ms"] = small_s * 1e3;
        // The text has to follow kRows and the page's wording; 1 means that the page counted all
        // the records.
        state.counters["shows_100000"] = dom.find("100000 records") != std::string::npos;
        state.SetIterationTime(http_s + big_s);
    }
}
BENCHMARK(BM_PageLoad)->ArgName("postgres")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    // Comes first so that every socket, thread and child process is created inside the namespaces;
    // the fixed port 8088 then cannot clash with one on the host.
    iot_test::enter_private_namespaces();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    return 0;
}
