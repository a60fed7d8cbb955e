/*
 * The telemetry store: one schema on SQLite or PostgreSQL.
 *
 *   boxes    one row a box: IMEI, first and last time seen, its last telemetry record
 *   records  one row a telemetry record: when it arrived, the box, the decoded values (NULL
 *            where the box sent a blank) and the hex text as received
 *   answers  the boxes' answers to commands, extra-data and update requests
 *   rejects  what arrived but could not be decoded: topic, payload (hex) and the reason
 *
 * iot-ingest writes batches, each in one transaction; the dashboard reads the fleet (the last
 * record of every box) and a box's records in arrival order, through the index on (imei, id).
 * Every statement is prepared once; values are bound.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cloud/telemetry_record.h"
#include "db.h"

namespace store {

/* A decoded value of a telemetry record, as stored in its column. */
struct RecordColumn {
    const char *name;
    Value (*from)(const cloud::TelemetryFields &);
};
/* The decoded columns, in table order (records has id, imei, time_us, these, raw). */
const std::vector<RecordColumn> &record_columns();

struct TelemetryIn {
    std::string imei;
    int64_t time_us = 0;
    cloud::TelemetryFields fields;
    std::string raw;  // the hex text as it arrived
};

struct AnswerIn {
    std::string imei;
    int64_t time_us = 0;
    std::string kind;        // cmd, extra_data or ota
    std::string request_id;  // the last level of the response topic
    Value message_no, cmd_id, result;
    std::string body;     // answer body, hex
    std::string decoded;  // readable form
    std::string raw;
};

struct RejectIn {
    int64_t time_us = 0;
    std::string topic;
    std::string payload;  // hex of the payload bytes
    std::string reason;
};

struct Batch {
    std::vector<TelemetryIn> records;
    std::vector<AnswerIn> answers;
    std::vector<RejectIn> rejects;
    size_t size() const { return records.size() + answers.size() + rejects.size(); }
    void clear() { records.clear(), answers.clear(), rejects.clear(); }
};

class Store {
public:
    /* Opens the database of a --db value, creates the schema when missing, prepares the
     * statements. nullptr with a message in *error. */
    static std::unique_ptr<Store> open(const std::string &db, std::string *error);

    /* Writes the whole batch in one transaction; false (nothing written) with error(). */
    bool write(const Batch &b);

    /* Every box: imei, last_seen_us, then id, time_us and the record columns of its last
     * record (NULL when it sent none yet). */
    bool fleet(std::vector<Row> *rows);
    /* A box's records with id > after_id, oldest first, at most limit: id, time_us, then the
     * record columns. */
    bool records(const std::string &imei, int64_t after_id, int64_t limit, std::vector<Row> *rows);
    /* The same, thinned in the database to about max_points evenly spread rows (the first
     * and the last always among them) when there are more; *count gets how many there are. */
    bool records_thinned(const std::string &imei, int64_t after_id, int64_t max_points, std::vector<Row> *rows,
                         int64_t *count);
    /* Rows in records, answers and rejects. */
    bool counts(int64_t *records, int64_t *answers, int64_t *rejects);
    /* All answers or rejects, oldest first (tests, and anyone asking what came back). */
    bool answers(std::vector<Row> *rows);  // imei, time_us, kind, request_id, message_no, cmd_id, result, body, decoded
    bool rejects(std::vector<Row> *rows);  // time_us, topic, payload, reason

    /* Why the last write failed, else the database's last failure. */
    std::string error() const { return error_.empty() ? db_->error() : error_; }
    Db &db() { return *db_; }

private:
    explicit Store(std::unique_ptr<Db> db) : db_(std::move(db)) {}
    bool prepare_all();
    bool write_rows(const Batch &b);

    std::unique_ptr<Db> db_;
    std::string error_;
    struct Statements {
        int insert_record = -1, upsert_box_record = -1, upsert_box_seen = -1, insert_answer = -1,
            insert_reject = -1, fleet = -1, records = -1, count_box = -1, records_every = -1, counts = -1,
            answers = -1, rejects = -1;
    } st_;
};

} // namespace store
