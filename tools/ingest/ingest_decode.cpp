#include "ingest_decode.h"

#include "console_answer.h"
#include "console_decode.h"
#include "console_options.h"

namespace ingest {

const char *const kTopics[4] = {
    "cv/ebike/devices/+/common/data/",
    "cv/ebike/devices/+/cmd/response/+",
    "cv/ebike/devices/+/extra_data/response/+",
    "cv/ebike/devices/+/ota/response/+",
};

namespace {

constexpr size_t kImeiMax = 32;

void reject(const console::Message &m, const std::string &why, store::Batch *batch) {
    store::RejectIn r;
    r.time_us = m.arrived_us;
    r.topic = m.topic;
    r.payload = console::to_hex(reinterpret_cast<const uint8_t *>(m.payload.data()), m.payload.size());
    r.reason = why;
    batch->rejects.push_back(std::move(r));
}

void add_telemetry(const console::Message &m, const std::string &imei, store::Batch *batch) {
    std::vector<uint8_t> rec;
    if (!console::from_hex(m.payload, &rec))
        return reject(m, "not hex text", batch);
    store::TelemetryIn t;
    if (!cloud::decode_telemetry(rec.data(), rec.size(), &t.fields))
        return reject(m, rec.size() < cloud::kTelemetryLen
                             ? "telemetry record of " + std::to_string(rec.size()) + " bytes, not " +
                                   std::to_string(cloud::kTelemetryLen)
                             : "not a telemetry record (head or length field)",
                      batch);
    t.imei = imei;
    t.time_us = m.arrived_us;
    t.raw = m.payload;
    batch->records.push_back(std::move(t));
}

void add_answer(const console::Message &m, const std::string &imei, store::Batch *batch) {
    console::Answer a = console::decode_answer(m.topic, m.payload);
    if (!a.hex)
        return reject(m, a.kind + " answer is not hex text", batch);
    if (!a.has_head)
        return reject(m, a.kind + " answer without the record head 01 02 03 06", batch);
    store::AnswerIn r;
    r.imei = imei;
    r.time_us = m.arrived_us;
    r.kind = a.kind;
    r.request_id = a.request_id;
    r.message_no = store::Value(int64_t(a.message_no));
    if (a.cmd_id >= 0)
        r.cmd_id = store::Value(int64_t(a.cmd_id));
    if (a.result >= 0)
        r.result = store::Value(int64_t(a.result));
    r.body = console::to_hex(a.body.data(), a.body.size());
    r.decoded = a.decoded;
    r.raw = m.payload;
    batch->answers.push_back(std::move(r));
}

} // namespace

void add_message(const console::Message &m, store::Batch *batch) {
    const std::string imei = console::imei_of_topic(m.topic);
    if (!console::digits_only(imei, kImeiMax))
        return reject(m, "no IMEI in the topic", batch);
    if (console::is_answer_topic(m.topic))
        return add_answer(m, imei, batch);
    if (m.topic == "cv/ebike/devices/" + imei + "/common/data/")
        return add_telemetry(m, imei, batch);
    reject(m, "not a topic iot-ingest stores", batch);
}

} // namespace ingest
