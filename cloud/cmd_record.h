/*
 * The binary command record of the cloud and its answer (one layout, used by the service and
 * by the iot-cloud console):
 *
 *   0  4  head (requests: IoTVersion, not read; answers: 01 02 03 06)
 *   4  4  MessageNo, echoed in the answer
 *   8  1  TargetAddress, echoed in the answer
 *   9  2  CmdId
 *  11  2  dataValidLength: body bytes
 *  13  n  body
 *
 * Multi-byte fields little-endian.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace cloud {

enum CmdId : uint16_t {
    kCmdNone = 0,
    kCmdBikeControl = 1,      // body[0] non-zero: bike on, 0: off
    kCmdMotorLock = 2,        // two command bytes for the motor controller
    kCmdLight = 3,            // two command bytes for the display
    kCmdSpeaker = 4,          // not carried out, not answered
    kCmdDiagnosis = 1001,     // echo of the body
    kCmdReportInterval = 1002,  // body[0] = seconds
    kCmdSwitchServers = 1004, // broker text "host:port[,user,pass]", byte-reversed
};

constexpr size_t kCmdHeadLen = 13;

struct CmdHead {
    uint32_t message_no = 0;
    uint8_t target = 0;
    uint16_t cmd_id = 0;
    uint16_t data_len = 0;
};

/* The head of a record; a record shorter than the head reads as all zeros (CmdId 0). */
CmdHead read_cmd_head(const uint8_t *rec, size_t len);
/* Writes head (01 02 03 06, the fields, dataValidLength = body_len) and body into out.
 * Returns the record length, 0 when it does not fit cap. */
size_t write_cmd_record(const CmdHead &head, const uint8_t *body, size_t body_len, uint8_t *out, size_t cap);

} // namespace cloud
