/*
 * Writes the store's rows as JSON text for the page: the fleet as objects, a box's history as
 * parallel arrays. Both read values by position and so depend on the layout of the Store selects,
 * id and time_us followed by the values in record_columns() order.
 */
#include "web_json.h"

#include <cstdio>

namespace web {
namespace {

std::string value_json(const store::Value &v) {
    if (v.kind == store::Value::Int)
        return std::to_string(v.i);
    if (v.kind == store::Value::Text)
        return json_string(v.s);
    return "null";
}

/* The record columns of a row from `first` on, as one object. */
std::string record_object(const store::Row &r, size_t first) {
    // Fleet rows have imei and last_seen_us in front, so first is 2 there: id at 2, time_us at 3,
    // the record columns from 4.
    std::string s = "{\"id\":" + value_json(r[first]) + ",\"time_us\":" + value_json(r[first + 1]);
    const auto &cols = store::record_columns();
    for (size_t k = 0; k < cols.size(); ++k)
        s += std::string(",\"") + cols[k].name + "\":" + value_json(r[first + 2 + k]);
    return s + "}";
}

// Reads an integer column by name; NULL and an unknown name both give otherwise.
int64_t column(const store::Row &r, size_t first, const char *name, int64_t otherwise) {
    const auto &cols = store::record_columns();
    for (size_t k = 0; k < cols.size(); ++k)
        if (std::string(cols[k].name) == name)
            return r[first + 2 + k].is_null() ? otherwise : r[first + 2 + k].i;
    return otherwise;
}

} // namespace

std::string json_string(const std::string &s) {
    std::string o = "\"";
    for (size_t i = 0; i < s.size(); ++i) {
        // Unsigned, so UTF-8 bytes from 0x80 up pass through unchanged; as negative chars they
        // would fall below 0x20 and be escaped.
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            o += '\\';
            o += char(c);
        } else if (c < 0x20) {
            char b[8];
            snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else if (c == '/' && i > 0 && s[i - 1] == '<') {
            o += "\\/";
        } else {
            o += char(c);
        }
    }
    return o + "\"";
}

std::string fleet_json(const std::vector<store::Row> &rows, int64_t now_us) {
    std::string s = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        const store::Row &r = rows[i];
        const bool has_record = !r[2].is_null();
        int64_t interval = has_record ? column(r, 2, "interval_s", 10) : 10;
        // An interval of 60 s gives 180 s; one of 5 s, or a box with no record, counts as 10 s and
        // gives 30 s. The limit is also sent as stale_after_s, so the page can repeat the test as
        // time passes.
        int64_t limit_s = std::max(kStaleMinS, kStaleIntervals * std::max<int64_t>(interval, 10));
        bool stale = now_us - r[1].i > limit_s * 1000000;
        s += std::string(i ? "," : "") + "{\"imei\":" + value_json(r[0]) + ",\"last_seen_us\":" + value_json(r[1]) +
             ",\"stale\":" + (stale ? "true" : "false") + ",\"stale_after_s\":" + std::to_string(limit_s) +
             ",\"last\":" + (has_record ? record_object(r, 2) : "null") + "}";
    }
    return s + "]";
}

std::string records_json(const std::vector<store::Row> &rows, int64_t count) {
    // Rows come in id order, so the last has the highest id; the page sends last_id back as the
    // point to continue from.
    std::string s = "{\"count\":" + std::to_string(count) +
                    ",\"last_id\":" + (rows.empty() ? "0" : std::to_string(rows.back()[0].i));
    std::vector<std::string> names = {"id", "time_us"};
    for (const auto &c : store::record_columns())
        names.push_back(c.name);
    for (size_t c = 0; c < names.size(); ++c) {
        s += ",\"" + names[c] + "\":[";
        for (size_t k = 0; k < rows.size(); ++k)
            s += (k ? "," : "") + value_json(rows[k][c]);
        s += "]";
    }
    return s + "}";
}

} // namespace web
