/*
 * One SQL connection, SQLite or PostgreSQL, behind the few calls the telemetry store needs:
 * plain statements (the schema, BEGIN/COMMIT) and prepared statements with numbered
 * parameters ($1, $2 ... in order; both databases read that form), whose values are bound,
 * never pasted into the SQL text. Values are 64-bit integers, text or NULL.
 *
 * A connection is used by one thread at a time.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace store {

struct Value {
    enum Kind { Null, Int, Text } kind = Null;
    int64_t i = 0;
    std::string s;

    Value() = default;
    Value(int64_t v) : kind(Int), i(v) {}
    Value(std::string v) : kind(Text), s(std::move(v)) {}
    static Value null() { return {}; }
    bool is_null() const { return kind == Null; }
};

using Row = std::vector<Value>;

class Db {
public:
    virtual ~Db() = default;
    /* Runs SQL without parameters or results (schema, BEGIN, COMMIT). */
    virtual bool exec(const std::string &sql) = 0;
    /* Prepares a statement once; returns its handle, -1 on failure. */
    virtual int prepare(const std::string &sql) = 0;
    /* Runs a prepared statement with its parameters; result rows into *rows when given. */
    virtual bool run(int stmt, const std::vector<Value> &params, std::vector<Row> *rows = nullptr) = 0;
    /* The last failure, one line. */
    virtual std::string error() const = 0;
    /* The column type of an auto-numbered primary key. */
    virtual const char *serial_key() const = 0;
    /* Waits until another connection committed a change or timeout_ms passed (the dashboard's
     * live view). True when a change may have happened. */
    virtual bool wait_change(int timeout_ms) = 0;
    /* Tells waiting readers that a change was committed (after a batch). */
    virtual void announce_change() = 0;
};

/* Opens the database named by a --db value (db_url.h); nullptr with a message in *error. */
std::unique_ptr<Db> open_db(const std::string &db, std::string *error);

} // namespace store
