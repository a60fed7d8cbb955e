/*
 * The SQLite connection: one file in WAL mode, so the dashboard reads while iot-ingest writes.
 * Another process's commit shows as a write to the file or its -wal file, which wait_change
 * sees through inotify on the file's folder (no polling).
 */
#include <poll.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "db.h"

namespace store {

// Prepared statements are handed out as indexes into stmts_ and stay owned here until the
// destructor. open() has to succeed before the other calls are used.
class SqliteDb : public Db {
public:
    explicit SqliteDb(std::string path) : path_(std::move(path)) {}
    ~SqliteDb() override {
        // Statements go before the connection: sqlite3_close refuses with SQLITE_BUSY while a
        // prepared statement is left, and the connection would leak.
        for (sqlite3_stmt *s : stmts_)
            sqlite3_finalize(s);
        if (db_)
            sqlite3_close(db_);
        if (watch_fd_ >= 0)
            close(watch_fd_);
    }

    bool open(std::string *error) {
        // NOMUTEX turns off SQLite's own locking on this connection, so two threads must not use
        // it at the same time. A failed open still leaves a handle in db_ (except when out of
        // memory), which supplies the message and is closed by the destructor.
        if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            *error = "cannot open " + path_ + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
            return false;
        }
        sqlite3_busy_timeout(db_, 5000);
        if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL")) {
            *error = "cannot use " + path_ + ": " + this->error();
            return false;
        }
        return true;
    }

    bool exec(const std::string &sql) override {
        char *msg = nullptr;
        // The SQL may hold several statements, run in turn; Store passes its whole schema in one
        // call.
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK)
            return true;
        error_ = msg ? msg : sqlite3_errmsg(db_);
        sqlite3_free(msg);
        return false;
    }

    int prepare(const std::string &sql) override {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
            error_ = sqlite3_errmsg(db_);
            return -1;
        }
        // Statements are only appended, so an index stays valid as long as the connection; 0 is a
        // valid one.
        stmts_.push_back(s);
        return int(stmts_.size() - 1);
    }

    bool run(int stmt, const std::vector<Value> &params, std::vector<Row> *rows) override {
        if (stmt < 0 || size_t(stmt) >= stmts_.size()) {
            error_ = "no such statement";
            return false;
        }
        sqlite3_stmt *s = stmts_[size_t(stmt)];
        // Bindings survive a reset, so they are cleared too: a parameter that gets no value is
        // then NULL and not the last run's value.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        // To SQLite $1 is a name, not a position, and names are numbered by first appearance in
        // the SQL. params[0] reaches $1 because $1, $2, ... first appear in ascending order; a
        // repeated $2 shares one slot.
        for (size_t k = 0; k < params.size(); ++k) {
            const Value &v = params[k];
            int at = int(k + 1), rc = SQLITE_OK;
            if (v.kind == Value::Int)
                rc = sqlite3_bind_int64(s, at, v.i);
            else if (v.kind == Value::Text)
                rc = sqlite3_bind_text(s, at, v.s.data(), int(v.s.size()), SQLITE_TRANSIENT);
            else
                rc = sqlite3_bind_null(s, at);
            if (rc != SQLITE_OK) {
                error_ = sqlite3_errmsg(db_);
                return false;
            }
        }
        // Rows are appended to *rows, which is not cleared first; a failure midway leaves those
        // read so far.
        for (;;) {
            int rc = sqlite3_step(s);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW) {
                error_ = sqlite3_errmsg(db_);
                sqlite3_reset(s);
                return false;
            }
            if (!rows)
                continue;
            Row r;
            for (int c = 0, n = sqlite3_column_count(s); c < n; ++c) {
                switch (sqlite3_column_type(s, c)) {
                case SQLITE_NULL: r.emplace_back(); break;
                case SQLITE_INTEGER: r.emplace_back(int64_t(sqlite3_column_int64(s, c))); break;
                default: {
                    // Text first, then its byte count, so that the count is that of the converted
                    // text. Real numbers and blobs come out as text here too.
                    const unsigned char *t = sqlite3_column_text(s, c);
                    r.emplace_back(std::string(t ? reinterpret_cast<const char *>(t) : "", size_t(sqlite3_column_bytes(s, c))));
                }
                }
            }
            rows->push_back(std::move(r));
        }
        sqlite3_reset(s);
        return true;
    }

    std::string error() const override { return error_; }
    const char *serial_key() const override { return "INTEGER PRIMARY KEY"; }

    bool wait_change(int timeout_ms) override {
        // The watch is set on the first call and then kept: earlier commits go unseen, while those
        // between later calls wait in the queue.
        if (watch_fd_ < 0) {
            watch_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            size_t slash = path_.rfind('/');
            // "x.db" watches ".", "/x.db" watches "/" and "/data/x.db" watches "/data".
            std::string dir = slash == std::string::npos ? "." : path_.substr(0, slash ? slash : 1);
            if (watch_fd_ < 0 || inotify_add_watch(watch_fd_, dir.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
                error_ = "cannot watch " + dir + ": " + strerror(errno);
                if (watch_fd_ >= 0)
                    close(watch_fd_);
                watch_fd_ = -1;
                return false;
            }
        }
        pollfd p{watch_fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            return false;
        // Drain the events; any write to the database file or its journals counts.
        const std::string base = path_.substr(path_.rfind('/') == std::string::npos ? 0 : path_.rfind('/') + 1);
        bool ours = false;
        alignas(inotify_event) char buf[4096];
        // The descriptor is non-blocking, so read returns -1 once the queue is empty. Several
        // commits can thus end in a single true.
        for (ssize_t n; (n = read(watch_fd_, buf, sizeof buf)) > 0;) {
            for (char *at = buf; at < buf + n;) {
                auto *e = reinterpret_cast<inotify_event *>(at);
                // A prefix match, so that x.db-wal counts as well as x.db.
                if (e->len && strncmp(e->name, base.c_str(), base.size()) == 0)
                    ours = true;
                at += sizeof(inotify_event) + e->len;
            }
        }
        // False can come before the timeout, when another file in the folder changed.
        return ours;
    }
    void announce_change() override {}  // the file write is the announcement

private:
    std::string path_;
    sqlite3 *db_ = nullptr;
    std::vector<sqlite3_stmt *> stmts_;
    std::string error_;
    int watch_fd_ = -1;
};

std::unique_ptr<Db> open_sqlite(const std::string &path, std::string *error) {
    auto db = std::make_unique<SqliteDb>(path);
    if (!db->open(error))
        return nullptr;
    return db;
}

} // namespace store
