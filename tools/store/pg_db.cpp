/*
 * The PostgreSQL connection (libpq). Statements are prepared on the server once and run with
 * text parameters. Changes are announced with NOTIFY on one channel after each committed
 * batch; a reader LISTENs and waits on the connection's socket (no polling). A connection
 * that broke (the server restarted) is made again on the next call, with its statements
 * prepared again and its LISTEN renewed; the call that found it broken fails.
 */
#include <libpq-fe.h>
#include <poll.h>

#include <cstdlib>

#include "db.h"
#include "db_url.h"

namespace store {

constexpr const char *kChannel = "iot_records";

class PgDb : public Db {
public:
    ~PgDb() override {
        if (conn_)
            PQfinish(conn_);
    }

    bool open(const std::string &uri, std::string *error) {
        conn_ = PQconnectdb(uri.c_str());
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            *error = "cannot connect to " + printable_db(uri) + ": " + (conn_ ? first_line(PQerrorMessage(conn_)) : "out of memory");
            return false;
        }
        // Schema notices ("relation already exists, skipping") are not news.
        PQsetNoticeProcessor(conn_, [](void *, const char *) {}, nullptr);
        return true;
    }

    bool exec(const std::string &sql) override {
        if (!usable())
            return false;
        PGresult *r = PQexec(conn_, sql.c_str());
        bool ok = check(r);
        PQclear(r);
        return ok;
    }

    int prepare(const std::string &sql) override {
        if (!usable() || !prepare_on_server(int(sqls_.size()), sql))
            return -1;
        sqls_.push_back(sql);
        return int(sqls_.size() - 1);
    }

    bool run(int stmt, const std::vector<Value> &params, std::vector<Row> *rows) override {
        if (stmt < 0 || size_t(stmt) >= sqls_.size()) {
            error_ = "no such statement";
            return false;
        }
        if (!usable())
            return false;
        std::vector<std::string> text(params.size());
        std::vector<const char *> values(params.size());
        for (size_t k = 0; k < params.size(); ++k) {
            const Value &v = params[k];
            if (v.kind == Value::Null)
                continue;
            text[k] = v.kind == Value::Int ? std::to_string(v.i) : v.s;
            values[k] = text[k].c_str();
        }
        PGresult *r = PQexecPrepared(conn_, name_of(stmt).c_str(), int(params.size()), values.data(), nullptr,
                                     nullptr, 0);
        bool ok = check(r);
        if (ok && rows) {
            for (int i = 0, n = PQntuples(r); i < n; ++i) {
                Row row;
                for (int c = 0, m = PQnfields(r); c < m; ++c) {
                    if (PQgetisnull(r, i, c))
                        row.emplace_back();
                    else if (is_integer(PQftype(r, c)))
                        row.emplace_back(int64_t(strtoll(PQgetvalue(r, i, c), nullptr, 10)));
                    else
                        row.emplace_back(std::string(PQgetvalue(r, i, c), size_t(PQgetlength(r, i, c))));
                }
                rows->push_back(std::move(row));
            }
        }
        PQclear(r);
        return ok;
    }

    std::string error() const override { return error_; }
    const char *serial_key() const override { return "BIGSERIAL PRIMARY KEY"; }

    bool wait_change(int timeout_ms) override {
        if (!usable())
            return false;
        if (!listening_) {
            if (!exec(std::string("LISTEN ") + kChannel))
                return false;
            listening_ = true;
        }
        if (take_notifications())
            return true;
        pollfd p{PQsocket(conn_), POLLIN, 0};
        if (p.fd < 0 || poll(&p, 1, timeout_ms) <= 0)
            return false;
        if (!PQconsumeInput(conn_)) {
            error_ = first_line(PQerrorMessage(conn_));
            return false;
        }
        return take_notifications();
    }

    void announce_change() override { exec(std::string("NOTIFY ") + kChannel); }

private:
    static std::string name_of(int stmt) { return "s" + std::to_string(stmt); }

    bool prepare_on_server(int stmt, const std::string &sql) {
        PGresult *r = PQprepare(conn_, name_of(stmt).c_str(), sql.c_str(), 0, nullptr);
        bool ok = check(r);
        PQclear(r);
        return ok;
    }

    /* The connection is up, or made again (statements and LISTEN restored). */
    bool usable() {
        if (PQstatus(conn_) == CONNECTION_OK)
            return true;
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK) {
            error_ = "connection lost: " + first_line(PQerrorMessage(conn_));
            return false;
        }
        for (size_t k = 0; k < sqls_.size(); ++k)
            if (!prepare_on_server(int(k), sqls_[k]))
                return false;
        if (listening_) {
            PGresult *r = PQexec(conn_, (std::string("LISTEN ") + kChannel).c_str());
            bool ok = check(r);
            PQclear(r);
            if (!ok)
                return false;
        }
        return true;
    }
    static std::string first_line(const char *m) {
        std::string s = m ? m : "";
        size_t nl = s.find('\n');
        return nl == std::string::npos ? s : s.substr(0, nl);
    }
    /* int2, int4, int8 (pg_type oids) read back as integers. */
    static bool is_integer(Oid t) { return t == 20 || t == 21 || t == 23; }

    bool check(PGresult *r) {
        ExecStatusType s = PQresultStatus(r);
        if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK)
            return true;
        error_ = first_line(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
        return false;
    }

    bool take_notifications() {
        bool any = false;
        while (PGnotify *n = PQnotifies(conn_)) {
            any = true;
            PQfreemem(n);
        }
        return any;
    }

    PGconn *conn_ = nullptr;
    std::vector<std::string> sqls_;  // by statement handle, to prepare again after a reconnect
    std::string error_;
    bool listening_ = false;
};

std::unique_ptr<Db> open_postgres(const std::string &uri, std::string *error) {
    auto db = std::make_unique<PgDb>();
    if (!db->open(uri, error))
        return nullptr;
    return db;
}

} // namespace store
