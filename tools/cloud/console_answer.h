/* The boxes' answers on their response topics, decoded once for the console's watch and for
 * iot-ingest: cv/ebike/devices/<IMEI>/<kind>/response/<id>. */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace console {

struct Answer {
    std::string imei, kind, request_id;  // kind: cmd, extra_data, ota
    bool hex = false;                    // the payload was hex text
    std::vector<uint8_t> record;         // its bytes
    bool has_head = false;               // 01 02 03 06 and MessageNo present
    uint32_t message_no = 0;
    int cmd_id = -1;  // commands
    int result = -1;  // commands with a 1- or 2-byte body, update results
    std::vector<uint8_t> body;
    std::string text;     // the console's line, "<IMEI>: lock (2) answered 1"
    std::string decoded;  // what it says, without the IMEI: "lock (2) answered 1", the
                          // extra data as JSON, "update of node 1 done"
};

/* True for a response topic; false (nothing decoded) for any other topic. */
bool is_answer_topic(const std::string &topic);
Answer decode_answer(const std::string &topic, const std::string &payload);
const char *command_name(uint16_t cmd_id);

/* The units an update job names, by the node byte of its record. */
struct OtaTarget {
    const char *name;
    uint8_t node;
};
constexpr OtaTarget kOtaTargets[] = {
    {"box", 6}, {"motor", 1}, {"display", 3}, {"gd32", 8}, {"ble", 7},
};
/* "motor" for node 1 ...; "unit" for a node no job names. */
const char *ota_target_name(uint8_t node);

} // namespace console
