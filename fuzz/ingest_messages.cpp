/*
 * What iot-ingest makes of a message from the broker (topic and payload, outside input): a
 * telemetry row, an answer row or a reject row.
 *
 * The input is a mode byte, then the topic (a length byte and its bytes) and the payload:
 *   mode bit 0: the topic is cv/ebike/devices/<topic>/common/data/ (else taken as it is)
 *   mode bit 1: the payload is a telemetry record built from the payload bytes, as hex text
 *   mode bit 2: the topic is cv/ebike/devices/<topic>/cmd/response/7 (bit 0 clear)
 *
 * Properties: every message becomes exactly one row; a reject keeps the topic and the payload
 * (as hex) and says why; a record comes only from a telemetry topic whose IMEI level is 1..32
 * digits, and only with a payload that decodes as a telemetry record, kept as it came; a
 * record without a fix has no position and one with a fix no serving cell; an answer comes
 * only from a response topic and its body is hex text of the payload's bytes.
 */
#include <string>

#include "cloud/telemetry_record.h"
#include "console_answer.h"
#include "console_decode.h"
#include "fuzz/support/fuzz_support.h"
#include "ingest_decode.h"

namespace {

const std::string kRoot = "cv/ebike/devices/";

bool digits(const std::string &s) {
    if (s.empty() || s.size() > 32)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool is_hex(const std::string &s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}


} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    const uint8_t mode = in.u8();
    std::string level = in.text();
    std::vector<uint8_t> bytes = in.bytes(4096);
    console::Message m;
    if (mode & 1)
        m.topic = kRoot + level + "/common/data/";
    else if (mode & 4)
        m.topic = kRoot + level + "/cmd/response/7";
    else
        m.topic = level;
    if (mode & 2) {
        // Head and length field right, the rest from the input.
        std::vector<uint8_t> rec(cloud::kTelemetryLen, 0);
        for (size_t i = 0; i < rec.size() && i < bytes.size(); ++i)
            rec[i] = bytes[i];
        rec[0] = 1, rec[1] = 2, rec[2] = 3, rec[3] = 6, rec[8] = 98, rec[9] = 0;
        m.payload = console::to_hex(rec.data(), rec.size());
    } else {
        m.payload.assign(bytes.begin(), bytes.end());
    }
    m.arrived_us = 1234;

    store::Batch b;
    ingest::add_message(m, &b);
    FUZZ_CHECK(b.size() == 1, "%zu rows for one message", b.size());
    const std::string imei = console::imei_of_topic(m.topic);
    if (!b.rejects.empty()) {
        const store::RejectIn &r = b.rejects[0];
        FUZZ_CHECK(r.topic == m.topic, "reject lost its topic");
        FUZZ_CHECK(r.payload == console::to_hex(reinterpret_cast<const uint8_t *>(m.payload.data()), m.payload.size()),
                   "reject lost its payload");
        FUZZ_CHECK(!r.reason.empty() && r.time_us == 1234, "reject without a reason");
    }
    if (!b.records.empty()) {
        const store::TelemetryIn &t = b.records[0];
        FUZZ_CHECK(digits(imei) && t.imei == imei && m.topic == kRoot + imei + "/common/data/", "record from %s",
                   m.topic.c_str());
        FUZZ_CHECK(t.raw == m.payload && is_hex(t.raw), "record not kept as it came");
        std::vector<uint8_t> rec;
        cloud::TelemetryFields f;
        FUZZ_CHECK(console::from_hex(t.raw, &rec) && cloud::decode_telemetry(rec.data(), rec.size(), &f),
                   "a record that does not decode");
        const bool fix = f.latitude != -1 || f.longitude != -1;
        for (const store::RecordColumn &c : store::record_columns()) {
            const std::string name = c.name;
            store::Value v = c.from(t.fields);
            if (name == "lat_e6" || name == "lon_e6")
                FUZZ_CHECK(v.is_null() != fix, "%s against the fix", c.name);
            if (name == "mcc" || name == "cell_id")
                FUZZ_CHECK(!fix || v.is_null(), "%s beside a fix", c.name);
        }
    }
    if (!b.answers.empty()) {
        const store::AnswerIn &a = b.answers[0];
        FUZZ_CHECK(console::is_answer_topic(m.topic) && digits(imei) && a.imei == imei, "answer from %s", m.topic.c_str());
        FUZZ_CHECK(a.raw == m.payload && is_hex(a.body), "answer not kept as it came");
        std::vector<uint8_t> rec;
        FUZZ_CHECK(console::from_hex(a.raw, &rec) && a.body.size() <= 2 * rec.size(), "answer body longer than its record");
    }
    return 0;
}
