#include "web_server.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "console_options.h"
#include "db_url.h"
#include "web_json.h"
#include "web_page.h"

namespace web {
namespace {

constexpr int kKeepAliveMs = 15000;
/* Each open page holds one worker for its event stream; the rest serve pages and JSON. */
constexpr size_t kWorkers = 32;

int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

/* Committed changes, counted: the feed thread counts, the event streams wait for the count
 * to move. */
struct Feed {
    std::mutex mu;
    std::condition_variable cv;
    uint64_t generation = 0;

    void watch(std::unique_ptr<store::Store> db) {
        for (;;) {
            auto began = std::chrono::steady_clock::now();
            if (db->db().wait_change(60000)) {
                std::lock_guard<std::mutex> lk(mu);
                ++generation;
                cv.notify_all();
            } else if (std::chrono::steady_clock::now() - began < std::chrono::seconds(1)) {
                // The database offers no change signal now: look once a second.
                std::this_thread::sleep_for(std::chrono::seconds(1));
                std::lock_guard<std::mutex> lk(mu);
                ++generation;
                cv.notify_all();
            }
        }
    }
};

class Dashboard {
public:
    explicit Dashboard(std::unique_ptr<store::Store> db) : db_(std::move(db)) {}

    bool fleet(std::string *json) {
        std::lock_guard<std::mutex> lk(mu_);
        std::vector<store::Row> rows;
        if (!db_->fleet(&rows))
            return false;
        *json = fleet_json(rows, now_us());
        fleet_rows_ = rows;
        return true;
    }
    /* The box's records after `after` as JSON; *last_id the newest of them (else after). */
    bool records(const std::string &imei, int64_t after, std::string *json, int64_t *last_id = nullptr) {
        std::lock_guard<std::mutex> lk(mu_);
        std::vector<store::Row> rows;
        int64_t count = 0;
        if (!db_->records_thinned(imei, after, kMaxPoints, &rows, &count))
            return false;
        *json = records_json(rows, count);
        if (last_id)
            *last_id = rows.empty() ? after : rows.back()[0].i;
        return true;
    }
    /* The box the page shows without ?imei=: the one seen last. */
    std::string default_box() {
        std::lock_guard<std::mutex> lk(mu_);
        std::string best;
        int64_t seen = -1;
        for (const store::Row &r : fleet_rows_)
            if (!r[2].is_null() && r[1].i > seen)
                best = r[0].s, seen = r[1].i;
        return best;
    }
    std::string error() {
        std::lock_guard<std::mutex> lk(mu_);
        return db_->error();
    }

private:
    std::mutex mu_;
    std::unique_ptr<store::Store> db_;
    std::vector<store::Row> fleet_rows_;
};

void fail(httplib::Response &res, int status, const std::string &why) {
    res.status = status;
    res.set_content(why + "\n", "text/plain; charset=utf-8");
}

} // namespace

int run(const console::Options &o) {
    std::string host, why;
    int port = 0;
    if (!console::parse_listen(o.listen, &host, &port, &why)) {
        fprintf(stderr, "iot-cloud: %s\n", why.c_str());
        return 2;
    }
    std::unique_ptr<store::Store> db = store::Store::open(o.db, &why);
    std::unique_ptr<store::Store> feed_db = db ? store::Store::open(o.db, &why) : nullptr;
    if (!feed_db) {
        fprintf(stderr, "iot-cloud: %s\n", why.c_str());
        return 2;
    }
    auto dash = std::make_shared<Dashboard>(std::move(db));
    auto feed = std::make_shared<Feed>();
    std::thread([feed, d = std::move(feed_db)]() mutable { feed->watch(std::move(d)); }).detach();

    httplib::Server srv;
    srv.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    srv.Get("/", [dash](const httplib::Request &req, httplib::Response &res) {
        std::string fleet, records = "null";
        if (!dash->fleet(&fleet))
            return fail(res, 500, "database: " + dash->error());
        std::string imei = req.has_param("imei") ? req.get_param_value("imei") : dash->default_box();
        if (!imei.empty() && !console::digits_only(imei, 32))
            return fail(res, 400, "imei takes digits");
        if (!imei.empty() && !dash->records(imei, 0, &records))
            return fail(res, 500, "database: " + dash->error());
        res.set_content(page_html(fleet, imei, records), "text/html; charset=utf-8");
    });
    srv.Get("/api/fleet", [dash](const httplib::Request &, httplib::Response &res) {
        std::string fleet;
        if (!dash->fleet(&fleet))
            return fail(res, 500, "database: " + dash->error());
        res.set_content(fleet, "application/json");
    });
    srv.Get("/api/box", [dash](const httplib::Request &req, httplib::Response &res) {
        std::string imei = req.get_param_value("imei"), after = req.has_param("after") ? req.get_param_value("after") : "0";
        std::string records;
        if (!console::digits_only(imei, 32) || !console::digits_only(after, 18))
            return fail(res, 400, "imei and after take digits");
        if (!dash->records(imei, std::stoll(after), &records))
            return fail(res, 500, "database: " + dash->error());
        res.set_content(records, "application/json");
    });
    srv.Get("/api/events", [dash, feed](const httplib::Request &req, httplib::Response &res) {
        std::string imei = req.has_param("imei") ? req.get_param_value("imei") : "";
        std::string after = req.has_param("after") ? req.get_param_value("after") : "0";
        if ((!imei.empty() && !console::digits_only(imei, 32)) || !console::digits_only(after, 18))
            return fail(res, 400, "imei and after take digits");
        struct Cursor {
            int64_t after;
            uint64_t seen;
            bool opened = false;
            std::string fleet; /* the fleet as last sent (or as it stood when the stream opened) */
        };
        auto cur = std::make_shared<Cursor>();
        cur->after = std::stoll(after);
        {
            std::lock_guard<std::mutex> lk(feed->mu);
            cur->seen = feed->generation;
        }
        res.set_header("Cache-Control", "no-cache");
        res.set_chunked_content_provider("text/event-stream", [dash, feed, cur, imei](size_t, httplib::DataSink &sink) {
            if (!cur->opened) {
                cur->opened = true;
                if (!dash->fleet(&cur->fleet))
                    return false;
                std::string hello = "retry: 2000\nevent: hello\ndata: {}\n\n";
                return sink.write(hello.data(), hello.size());
            }
            bool changed;
            {
                std::unique_lock<std::mutex> lk(feed->mu);
                changed = feed->cv.wait_for(lk, std::chrono::milliseconds(kKeepAliveMs),
                                            [&] { return feed->generation != cur->seen; });
                cur->seen = feed->generation;
            }
            if (!changed) {
                static const std::string ping = ": keep-alive\n\n";
                return sink.write(ping.data(), ping.size());
            }
            std::string fleet, records = "null";
            const int64_t before = cur->after;
            if (!dash->fleet(&fleet) || (!imei.empty() && !dash->records(imei, cur->after, &records, &cur->after)))
                return false;
            /* A change of the file that brought nothing new yet (a write before its commit, a
             * checkpoint) sends nothing: the next change is waited for. */
            if (fleet == cur->fleet && cur->after == before)
                return true;
            cur->fleet = fleet;
            std::string ev = "event: update\ndata: {\"fleet\":" + fleet + ",\"records\":" + records + "}\n\n";
            return sink.write(ev.data(), ev.size());
        });
    });

    if (!srv.bind_to_port(host.c_str(), port)) {
        fprintf(stderr, "iot-cloud: cannot listen on %s\n", o.listen.c_str());
        return 2;
    }
    printf("iot-cloud: dashboard at http://%s/ (%s)\n", o.listen.c_str(), store::printable_db(o.db).c_str());
    fflush(stdout);
    return srv.listen_after_bind() ? 0 : 2;
}

} // namespace web
