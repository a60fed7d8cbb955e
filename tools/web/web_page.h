/* The dashboard page: HTML, style and script in one document, with the data it starts from
 * inside it (so the first view needs no further request); hand-drawn SVG, no libraries. */
#pragma once

#include <string>

namespace web {

/* fleet: fleet_json; imei: the box shown ("" for none); records: records_json or "null". */
std::string page_html(const std::string &fleet, const std::string &imei, const std::string &records);

} // namespace web
