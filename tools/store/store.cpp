/*
 * Keeps telemetry records, command answers and rejected messages in a SQL database and reads them
 * back as plain rows. kColumns drives the record side: the table, the insert, the selects and the
 * row layout that readers rely on follow its order. Store::open creates the tables, then prepares
 * the statements into st_, whose indexes the other methods pass to Db::run. write() puts a batch
 * into one transaction and announces it after the commit. The read methods bind their arguments
 * and let Db::run fill the caller's vector.
 */
#include "store.h"

namespace store {
namespace {

// Turns the value a box sends for "nothing to report" into NULL: csq 0xFF gives NULL, while 0 is a
// reading and is stored.
Value blank_or(uint64_t v, uint64_t blank) { return v == blank ? Value::null() : Value(int64_t(v)); }
// Both coordinates at -1 mean no position. One alone at -1 is still a position, a millionth of a
// degree from the equator or the prime meridian.
bool has_fix(const cloud::TelemetryFields &f) { return f.latitude != -1 || f.longitude != -1; }
Value fix_or_null(const cloud::TelemetryFields &f, int64_t v) { return has_fix(f) ? Value(v) : Value::null(); }
// Cell values are kept just for records without a position: with a fix, mcc, mnc, cell_id and tac
// become NULL whatever f holds. Without one, a field at -1 is NULL by itself.
Value cell_or_null(const cloud::TelemetryFields &f, int32_t v) { return has_fix(f) || v == -1 ? Value::null() : Value(int64_t(v)); }
// 0xFF blanks the whole byte, so it is tested before the mask; otherwise all three flags would
// read 1. With 0x0A, the masks 1, 2 and 8 give bike_on 0, motor_locked 1 and light 1.
Value bit(const cloud::TelemetryFields &f, int mask) {
    return f.bits_field8 == 0xFF ? Value::null() : Value(int64_t((f.bits_field8 & mask) ? 1 : 0));
}

/* Bits_Field8: bit 0 bike on, bit 1 motor locked, bit 3 light. Pack 1 is the pack the
 * dashboard shows; the others are in raw. */
const std::vector<RecordColumn> kColumns = {
    {"lat_e6", [](const cloud::TelemetryFields &f) { return fix_or_null(f, f.latitude); }},
    {"lon_e6", [](const cloud::TelemetryFields &f) { return fix_or_null(f, f.longitude); }},
    {"altitude_m", [](const cloud::TelemetryFields &f) { return fix_or_null(f, int16_t(f.altitude)); }},
    {"gnss_signal", [](const cloud::TelemetryFields &f) { return fix_or_null(f, f.gps_signal); }},
    {"mcc", [](const cloud::TelemetryFields &f) { return cell_or_null(f, f.mcc); }},
    {"mnc", [](const cloud::TelemetryFields &f) { return cell_or_null(f, f.mnc); }},
    {"cell_id", [](const cloud::TelemetryFields &f) { return cell_or_null(f, f.cell_id); }},
    {"tac", [](const cloud::TelemetryFields &f) { return cell_or_null(f, f.tac); }},
    {"csq", [](const cloud::TelemetryFields &f) { return blank_or(f.csq, 0xFF); }},
    {"speed", [](const cloud::TelemetryFields &f) { return blank_or(f.speed, 0xFFFF); }},
    {"cadence", [](const cloud::TelemetryFields &f) { return blank_or(f.cadence, 0xFFFF); }},
    {"support_level", [](const cloud::TelemetryFields &f) { return blank_or(f.support_level, 0xFF); }},
    {"odo", [](const cloud::TelemetryFields &f) { return blank_or(f.odo, 0xFFFFFFFF); }},
    {"error_status", [](const cloud::TelemetryFields &f) { return blank_or(f.error_status, 0xFFFFFFFF); }},
    {"pack_count", [](const cloud::TelemetryFields &f) { return blank_or(f.battery_number, 0xFF); }},
    {"pack_voltage_mv", [](const cloud::TelemetryFields &f) { return blank_or(f.pack[0].voltage, 0xFFFF); }},
    {"pack_charge_pct", [](const cloud::TelemetryFields &f) { return blank_or(f.pack[0].soc, 0xFF); }},
    {"pack_current_ma", [](const cloud::TelemetryFields &f) { return blank_or(f.pack[0].current, 0xFFFF); }},
    {"pack_temperature_c", [](const cloud::TelemetryFields &f) { return blank_or(f.pack[0].temperature, 0xFF); }},
    {"pack_charging", [](const cloud::TelemetryFields &f) { return blank_or(f.pack[0].charging, 0xFF); }},
    {"ble_pack_voltage", [](const cloud::TelemetryFields &f) { return blank_or(f.ble_pack_voltage, 0xFFFF); }},
    {"bike_on", [](const cloud::TelemetryFields &f) { return bit(f, 1); }},
    {"motor_locked", [](const cloud::TelemetryFields &f) { return bit(f, 2); }},
    {"light", [](const cloud::TelemetryFields &f) { return bit(f, 8); }},
    {"alarms", [](const cloud::TelemetryFields &f) { return Value(int64_t(f.alarm)); }},
    {"interval_s", [](const cloud::TelemetryFields &f) { return Value(int64_t(f.interval)); }},
};

// Starts with a comma, so it goes straight after time_us: prefix "r." gives ", r.lat_e6, r.lon_e6"
// and so on.
std::string column_list(const char *prefix) {
    std::string s;
    for (const RecordColumn &c : kColumns)
        s += std::string(", ") + prefix + c.name;
    return s;
}

// params(1, 3) gives "$1, $2, $3".
std::string params(int from, int n) {
    std::string s;
    for (int k = 0; k < n; ++k)
        s += (k ? ", $" : "$") + std::to_string(from + k);
    return s;
}

// serial is the id column's type from Db::serial_key, which differs by database. IF NOT EXISTS
// leaves an existing table as it is: a name added to kColumns does not reach a database created
// before, where preparing the record insert then fails and open() returns nullptr.
std::string schema(const char *serial) {
    std::string cols;
    for (const RecordColumn &c : kColumns)
        cols += std::string(", ") + c.name + " BIGINT";
    return std::string("CREATE TABLE IF NOT EXISTS boxes (imei TEXT PRIMARY KEY, first_seen_us BIGINT NOT NULL, "
                       "last_seen_us BIGINT NOT NULL, last_record_id BIGINT);\n") +
           "CREATE TABLE IF NOT EXISTS records (id " + serial + ", imei TEXT NOT NULL, time_us BIGINT NOT NULL" + cols +
           ", raw TEXT NOT NULL);\n"
           "CREATE INDEX IF NOT EXISTS records_by_box ON records (imei, id);\n"
           "CREATE TABLE IF NOT EXISTS answers (id " + serial + ", imei TEXT NOT NULL, time_us BIGINT NOT NULL, "
           "kind TEXT NOT NULL, request_id TEXT NOT NULL, message_no BIGINT, cmd_id BIGINT, result BIGINT, "
           "body TEXT NOT NULL, decoded TEXT NOT NULL, raw TEXT NOT NULL);\n"
           "CREATE INDEX IF NOT EXISTS answers_by_box ON answers (imei, id);\n"
           "CREATE TABLE IF NOT EXISTS rejects (id " + serial + ", time_us BIGINT NOT NULL, topic TEXT NOT NULL, "
           "payload TEXT NOT NULL, reason TEXT NOT NULL);\n";
}

} // namespace

const std::vector<RecordColumn> &record_columns() { return kColumns; }

std::unique_ptr<Store> Store::open(const std::string &db, std::string *error) {
    std::unique_ptr<Db> d = open_db(db, error);
    if (!d)
        return nullptr;
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<Store> s(new Store(std::move(d)));
    // Tables first, because preparing a statement checks its table and column names. The message
    // is copied from the Db before s, which owns it, is destroyed.
    if (!s->db_->exec(schema(s->db_->serial_key())) || !s->prepare_all()) {
        *error = "cannot set up the schema: " + s->db_->error();
        return nullptr;
    }
    return s;
}

// The && chain stops at the first failure, so error() tells of that statement. Both box upserts
// leave first_seen_us alone on conflict. upsert_box_seen also keeps last_record_id, so an answer
// does not hide the last record. A box known just from answers has NULL there, and the LEFT JOIN
// in fleet still lists it, with NULL record columns.
bool Store::prepare_all() {
    const int n = int(kColumns.size());
    const std::string cols = column_list("");
    auto prep = [this](int *slot, const std::string &sql) { return (*slot = db_->prepare(sql)) >= 0; };
    // With 26 columns there are 29 parameters: $1 imei, $2 time_us, $3 to $28 the columns and $29
    // raw, the order in which write_rows fills its vector. RETURNING id gives it the new row's id.
    return prep(&st_.insert_record, "INSERT INTO records (imei, time_us" + cols + ", raw) VALUES (" + params(1, n + 3) +
                                        ") RETURNING id") &&
           prep(&st_.upsert_box_record,
                "INSERT INTO boxes (imei, first_seen_us, last_seen_us, last_record_id) VALUES ($1, $2, $2, $3) "
                "ON CONFLICT (imei) DO UPDATE SET last_seen_us = excluded.last_seen_us, last_record_id = excluded.last_record_id") &&
           prep(&st_.upsert_box_seen, "INSERT INTO boxes (imei, first_seen_us, last_seen_us) VALUES ($1, $2, $2) "
                                      "ON CONFLICT (imei) DO UPDATE SET last_seen_us = excluded.last_seen_us") &&
           prep(&st_.insert_answer, "INSERT INTO answers (imei, time_us, kind, request_id, message_no, cmd_id, result, body, "
                                    "decoded, raw) VALUES (" + params(1, 10) + ")") &&
           prep(&st_.insert_reject, "INSERT INTO rejects (time_us, topic, payload, reason) VALUES ($1, $2, $3, $4)") &&
           prep(&st_.fleet, "SELECT b.imei, b.last_seen_us, r.id, r.time_us" + column_list("r.") +
                                " FROM boxes b LEFT JOIN records r ON r.id = b.last_record_id ORDER BY b.imei") &&
           prep(&st_.records, "SELECT id, time_us" + cols + " FROM records WHERE imei = $1 AND id > $2 ORDER BY id LIMIT $3") &&
           prep(&st_.count_box, "SELECT COUNT(*) FROM records WHERE imei = $1 AND id > $2") &&
           // Every step-th row of the box's (numbered from 0 in id order) and the last one.
           prep(&st_.records_every, "SELECT id, time_us" + cols + " FROM (SELECT id, time_us" + cols +
                                        ", ROW_NUMBER() OVER (ORDER BY id) - 1 AS n FROM records WHERE imei = $1 AND id > $2) "
                                        "AS t WHERE n % $3 = 0 OR n = $4 ORDER BY id") &&
           prep(&st_.counts, "SELECT (SELECT COUNT(*) FROM records), (SELECT COUNT(*) FROM answers), (SELECT COUNT(*) FROM rejects)") &&
           prep(&st_.answers, "SELECT imei, time_us, kind, request_id, message_no, cmd_id, result, body, decoded FROM answers ORDER BY id") &&
           prep(&st_.rejects, "SELECT time_us, topic, payload, reason FROM rejects ORDER BY id");
}

// Runs inside the transaction write() opened and returns at the first failure, leaving the rows so
// far for write() to roll back. Records go in batch order, so a box's last one in the batch
// becomes its last_record_id.
bool Store::write_rows(const Batch &b) {
    std::vector<Row> ids;
    for (const TelemetryIn &r : b.records) {
        std::vector<Value> v{Value(r.imei), Value(r.time_us)};
        for (const RecordColumn &c : kColumns)
            v.push_back(c.from(r.fields));
        v.push_back(Value(r.raw));
        // run() appends, so without this the first record's id would stay at ids[0] and be linked
        // to the boxes after it.
        ids.clear();
        if (!db_->run(st_.insert_record, v, &ids) || ids.empty() ||
            !db_->run(st_.upsert_box_record, {Value(r.imei), Value(r.time_us), ids[0][0]}))
            return false;
    }
    // An answer also moves the box's last_seen_us, and creates the box when it is new.
    for (const AnswerIn &a : b.answers) {
        if (!db_->run(st_.insert_answer, {Value(a.imei), Value(a.time_us), Value(a.kind), Value(a.request_id), a.message_no,
                                          a.cmd_id, a.result, Value(a.body), Value(a.decoded), Value(a.raw)}) ||
            !db_->run(st_.upsert_box_seen, {Value(a.imei), Value(a.time_us)}))
            return false;
    }
    // A reject has no imei, so no box row is touched.
    for (const RejectIn &r : b.rejects)
        if (!db_->run(st_.insert_reject, {Value(r.time_us), Value(r.topic), Value(r.payload), Value(r.reason)}))
            return false;
    return true;
}

bool Store::write(const Batch &b) {
    error_.clear();
    if (!db_->exec("BEGIN")) {
        error_ = db_->error();
        return false;
    }
    if (!write_rows(b) || !db_->exec("COMMIT")) {
        // Saved before ROLLBACK, whose own failure would replace the message. The rollback also
        // follows a failed COMMIT, so that the next BEGIN does not meet an open transaction.
        error_ = db_->error();
        db_->exec("ROLLBACK");
        return false;
    }
    // After the commit, so that a reader woken by it finds the rows.
    db_->announce_change();
    return true;
}

bool Store::fleet(std::vector<Row> *rows) { return db_->run(st_.fleet, {}, rows); }

bool Store::records(const std::string &imei, int64_t after_id, int64_t limit, std::vector<Row> *rows) {
    return db_->run(st_.records, {Value(imei), Value(after_id), Value(limit)}, rows);
}

// Counts first, then runs either the plain select or the thinned one. after_id applies to the
// count too, so *count is the number of records after it, not the box's total.
bool Store::records_thinned(const std::string &imei, int64_t after_id, int64_t max_points, std::vector<Row> *rows,
                            int64_t *count) {
    std::vector<Row> n;
    if (!db_->run(st_.count_box, {Value(imei), Value(after_id)}, &n) || n.size() != 1)
        return false;
    *count = n[0][0].i;
    if (*count <= max_points)
        return records(imei, after_id, max_points, rows);
    // Rounds *count / (max_points - 1) up, which leaves room for the last row. 12000 records at
    // 5000 points give 16998 / 4999 = 3: rows 0, 3, ... 11997 (4000 of them) plus row 11999, 4001
    // in all. max_points has to be at least 2 here. Rows are numbered from 0, hence *count - 1 for
    // the last.
    const int64_t step = (*count + max_points - 2) / (max_points - 1);
    return db_->run(st_.records_every, {Value(imei), Value(after_id), Value(step), Value(*count - 1)}, rows);
}

// One statement with three subqueries, so the counts belong to the same moment. The outputs stay
// untouched on failure.
bool Store::counts(int64_t *records, int64_t *answers, int64_t *rejects) {
    std::vector<Row> rows;
    if (!db_->run(st_.counts, {}, &rows) || rows.size() != 1 || rows[0].size() != 3)
        return false;
    *records = rows[0][0].i, *answers = rows[0][1].i, *rejects = rows[0][2].i;
    return true;
}

// No limit here or in rejects(): the whole table is read into memory.
bool Store::answers(std::vector<Row> *rows) { return db_->run(st_.answers, {}, rows); }
bool Store::rejects(std::vector<Row> *rows) { return db_->run(st_.rejects, {}, rows); }

} // namespace store
