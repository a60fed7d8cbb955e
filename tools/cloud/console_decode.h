/* Readable forms of the box's records for the console: one line or JSON per record. */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cloud/extra_record.h"
#include "cloud/telemetry_record.h"

namespace console {

/* printf into a string (at most 1535 characters). */
std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));

/* Hex text -> bytes; false for odd length or a non-hex character. */
bool from_hex(const std::string &text, std::vector<uint8_t> *out);
std::string to_hex(const uint8_t *data, size_t len);

/* The IMEI level of a topic "cv/ebike/devices/<IMEI>/...", or "". */
std::string imei_of_topic(const std::string &topic);

std::string telemetry_line(const std::string &imei, const cloud::TelemetryFields &f);
std::string telemetry_json(const std::string &imei, const cloud::TelemetryFields &f);
std::string extra_text(const cloud::ExtraFields &f, bool json);
/* The same fields on one line: "iccid 8986... box_model NBox20 motor_sw 01020007 ...". */
std::string extra_line(const cloud::ExtraFields &f);
/* A line broken at blanks into lines of at most width columns, the later ones indented by four
 * (a word longer than that is cut); width 0 leaves it whole. */
std::string wrap_line(const std::string &line, int width);

} // namespace console
