#include "console_answer.h"

#include <cstdio>

#include "cloud/cmd_record.h"
#include "cloud/extra_record.h"
#include "cloud/wire.h"
#include "console_decode.h"
#include "update/ota_reasons.h"

namespace console {
namespace {

const std::string kRoot = "cv/ebike/devices/";
const std::string kResponse = "/response/";

} // namespace

bool is_answer_topic(const std::string &topic) {
    return topic.compare(0, kRoot.size(), kRoot) == 0 && topic.find(kResponse) != std::string::npos;
}

const char *ota_target_name(uint8_t node) {
    for (const OtaTarget &t : kOtaTargets)
        if (t.node == node)
            return t.name;
    return "unit";
}

const char *command_name(uint16_t id) {
    switch (id) {
    case cloud::kCmdBikeControl: return "power";
    case cloud::kCmdMotorLock: return "lock";
    case cloud::kCmdLight: return "light";
    case cloud::kCmdDiagnosis: return "diagnose";
    case cloud::kCmdReportInterval: return "interval";
    case cloud::kCmdSwitchServers: return "servers";
    default: return "command";
    }
}

Answer decode_answer(const std::string &topic, const std::string &payload) {
    Answer a;
    a.imei = imei_of_topic(topic);
    size_t at = topic.find(kResponse);
    size_t kind_at = kRoot.size() + a.imei.size() + 1;
    if (at == std::string::npos || at < kind_at)
        return a;
    a.kind = topic.substr(kind_at, at - kind_at);
    a.request_id = topic.substr(at + kResponse.size());
    a.hex = from_hex(payload, &a.record);
    if (!a.hex) {
        a.record.clear();
        a.text = fmt("%s: %s answer, not hex text (%zu characters)", a.imei.c_str(), a.kind.c_str(), payload.size());
        a.decoded = a.text.substr(a.imei.size() + 2);
        return a;
    }
    const std::vector<uint8_t> &rec = a.record;
    a.has_head = rec.size() >= 8 && rec[0] == 1 && rec[1] == 2 && rec[2] == 3 && rec[3] == 6;
    if (a.has_head)
        a.message_no = cloud::get_le32(rec.data(), 4);
    cloud::CmdHead h = cloud::read_cmd_head(rec.data(), rec.size());
    if (a.kind == "cmd" && rec.size() >= cloud::kCmdHeadLen) {
        a.cmd_id = h.cmd_id;
        a.body.assign(rec.begin() + cloud::kCmdHeadLen, rec.end());
        if (h.cmd_id == cloud::kCmdDiagnosis || a.body.empty() || a.body.size() > 2) {
            a.text = fmt("%s: %s (%u) answered %s", a.imei.c_str(), command_name(h.cmd_id), h.cmd_id,
                          to_hex(a.body.data(), a.body.size()).c_str());
        } else {
            a.result = a.body.size() == 1 ? a.body[0] : cloud::get_le16(a.body.data(), 0);
            a.text = fmt("%s: %s (%u) answered %d", a.imei.c_str(), command_name(h.cmd_id), h.cmd_id, a.result);
        }
        a.decoded = a.text.substr(a.imei.size() + 2);
        return a;
    }
    a.text = fmt("%s: %s answer, %zu bytes: %s", a.imei.c_str(), a.kind.c_str(), rec.size(),
                  to_hex(rec.data(), rec.size()).c_str());
    a.decoded = a.text;
    cloud::ExtraFields f;
    if (a.kind == "ota" && a.has_head && rec.size() >= 10) {
        a.result = rec[9];
        a.body.assign(rec.begin() + 8, rec.end());
        a.decoded = fmt("update of node %u %s", rec[8], a.result == 1 ? "done" : "failed");
        /* a failed job names its reason in the last byte (0: none given) */
        const char *why = a.result != 1 && rec.size() >= 11 ? update::ota_reason_text(rec[10]) : "";
        a.text = fmt("%s: %s update (job %u) %s%s%s", a.imei.c_str(), ota_target_name(rec[8]), a.message_no,
                     a.result == 1 ? "done" : "failed", *why ? ": " : "", why);
    } else if (a.kind == "extra_data" && cloud::decode_extra(rec.data(), rec.size(), &f)) {
        a.body.assign(rec.begin() + 8, rec.end());
        a.decoded = extra_text(f, true);
        a.text = a.imei + ": extra data " + extra_line(f);
    }
    return a;
}

} // namespace console
