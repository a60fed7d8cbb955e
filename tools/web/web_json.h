/* The dashboard's data as JSON: the fleet (one object a box, its last record) and a box's
 * records as columns (one array a value), thinned to at most kMaxPoints for long histories. */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store.h"

namespace web {

constexpr size_t kMaxPoints = 5000;
/* A box counts as stale when it sent nothing for this many report intervals (at least
 * kStaleMinS seconds). */
constexpr int64_t kStaleIntervals = 3;
constexpr int64_t kStaleMinS = 30;

/* Rows of Store::fleet -> [{"imei":..,"last_seen_us":..,"stale":..,"last":{record}|null},...] */
std::string fleet_json(const std::vector<store::Row> &rows, int64_t now_us);
/* Rows of Store::records_thinned -> {"count":N,"last_id":ID,"id":[..],"time_us":[..],
 * "<column>":[..],...}: count is how many records there are, the arrays hold the rows given. */
std::string records_json(const std::vector<store::Row> &rows, int64_t count);
/* Text for a JSON string (quotes included); "</" is written "<\/" so it can sit in a script. */
std::string json_string(const std::string &s);

} // namespace web
