/*
 * The cloud receive pool, the routing by topic and every command handler behind it.
 *
 * The input is a script of messages (topic text, payload length le16 and payload), each
 * either queued (as the MQTT library's receive thread does) or followed by a drain of the
 * pool (as the cloud handler thread does); a drain also ends the script. A payload that starts
 * with '@' is sent as the hexadecimal text of the bytes that follow, so the handlers see
 * well-formed records. The modem is stood in for by a fixed IMEI and ICCID.
 *
 * Properties: a message that finds the pool full is not taken; a queued message is routed
 * once, in the order queued, with its topic cut to the topic buffer, its request id as the
 * topic names it and its payload decoded; text that is
 * not hexadecimal arrives empty, text longer than the pool buffer is dropped; after a drain
 * every pool buffer is free again; every answer goes to the response topic of its kind and
 * id, is upper-case hexadecimal text and decodes to a record with the answer head and the
 * request's MessageNo; a broker switch answered 1 has stored what the text says and restarts,
 * one answered 0 changes no setting and does not restart; a report interval answered 1 reads
 * back as sent.
 */
#include <algorithm>
#include <optional>
#include <string>

#include "cloud/cloud_dispatch.h"
#include "cloud/cloud_pool.h"
#include "cloud/cmd_record.h"
#include "core/config.h"
#include "core/utils.h"
#include "fuzz/support/fuzz_support.h"

namespace {

constexpr const char *kImei = "861234567890123";
constexpr const char *kIccid = "89860000000000000001";

mqtt_conf broker() {
    mqtt_conf c{};
    get_mqttinfo(&c);
    return c;
}

/* One routed message, with what was sent and stored around its handling. */
struct Routed {
    std::string kind, id;
    std::vector<uint8_t> data;
    size_t first_sent;        /* index in fuzz::sent() of its first answer */
    size_t end_sent = 0;
    mqtt_conf before, after;  /* the broker settings around its handling */
    int reboots_before, reboots_after = 0;
};
std::vector<Routed> routed;

void close_last_routed() {
    if (routed.empty()) return;
    Routed &r = routed.back();
    r.end_sent = fuzz::sent().size();
    r.after = broker();
    r.reboots_after = fuzz::platform_calls().reboots;
}

/* Called on the handler thread before each route. */
void observe(const char *kind, const char *id, const uint8_t *data, int length) {
    FUZZ_CHECK(length >= 0 && length <= CLOUD_DATA_SIZE, "routed length %d", length);
    close_last_routed();
    Routed r{kind, id, std::vector<uint8_t>(data, data + length), fuzz::sent().size()};
    r.before = broker();
    r.reboots_before = fuzz::platform_calls().reboots;
    routed.push_back(r);
}

struct Queued {
    std::string topic; /* as stored: cut to the topic buffer */
    std::vector<uint8_t> data;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* What the pool should hold for a payload text: its bytes, or nothing for text that is not
 * pairs of hexadecimal digits. */
std::vector<uint8_t> decoded(const std::string &text) {
    std::vector<uint8_t> out;
    if (text.size() % 2) return {};
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return out;
}

/* The request id the topic names; none when it names no id (any text can be an id, so
 * "no id" is kept apart from every text). */
std::optional<std::string> expected_id(const std::string &topic) {
    char id[CLOUD_REQUEST_ID_SIZE];
    if (!cloud::parse_request_id(topic.c_str(), id, sizeof id)) return std::nullopt;
    return std::string(id);
}

std::vector<fuzz::Sent> answers_of(const Routed &r) {
    return std::vector<fuzz::Sent>(fuzz::sent().begin() + long(r.first_sent), fuzz::sent().begin() + long(r.end_sent));
}

void check_answers(const Routed &r) {
    for (const fuzz::Sent &s : answers_of(r)) {
        if (s.way != fuzz::Sent::publish) continue; /* frames to the bike: check_sent_frames */
        std::string topic = std::string("cv/ebike/devices/") + kImei + "/" + r.kind + "/response/" + r.id;
        FUZZ_CHECK(s.topic == topic, "answer on \"%s\", expected \"%s\"", s.topic.c_str(), topic.c_str());
        std::string text(s.bytes.begin(), s.bytes.end());
        for (char c : text) FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'), "answer text has '%c'", c);
        std::vector<uint8_t> rec = decoded(text);
        FUZZ_CHECK(rec.size() >= 8 && rec.size() * 2 == text.size(), "answer of %zu characters", text.size());
        FUZZ_CHECK(rec[0] == 1 && rec[1] == 2 && rec[2] == 3 && rec[3] == 6, "answer head %02x %02x %02x %02x", rec[0],
                   rec[1], rec[2], rec[3]);
        uint32_t asked = r.data.size() >= 8 ? iot::get_le32(r.data.data(), 4) : 0;
        bool head_read = (r.kind == "cmd" && r.data.size() >= cloud::kCmdHeadLen) || (r.kind == "extra_data" && r.data.size() >= 8);
        if (head_read) FUZZ_CHECK(iot::get_le32(rec.data(), 4) == asked, "MessageNo %08x, asked %08x", iot::get_le32(rec.data(), 4), asked);
        if (r.kind == "cmd") {
            FUZZ_CHECK(rec.size() >= cloud::kCmdHeadLen, "command answer of %zu bytes", rec.size());
            cloud::CmdHead q = cloud::read_cmd_head(r.data.data(), r.data.size());
            cloud::CmdHead a = cloud::read_cmd_head(rec.data(), rec.size());
            FUZZ_CHECK(a.cmd_id == q.cmd_id && a.target == q.target, "answer to command %u is for %u", q.cmd_id, a.cmd_id);
            FUZZ_CHECK(a.data_len + cloud::kCmdHeadLen == rec.size(), "answer declares %u body bytes in %zu", a.data_len, rec.size());
        }
    }
}

bool same(const mqtt_conf &a, const mqtt_conf &b) {
    return std::strcmp(a.hostip, b.hostip) == 0 && a.port == b.port && std::strcmp(a.user_name, b.user_name) == 0 &&
           std::strcmp(a.user_pass, b.user_pass) == 0;
}

/* The result word of a command answer (0 when there is none). */
int answer_result(const Routed &r, size_t body) {
    for (const fuzz::Sent &s : answers_of(r)) {
        if (s.way != fuzz::Sent::publish) continue;
        std::vector<uint8_t> rec = decoded(std::string(s.bytes.begin(), s.bytes.end()));
        if (rec.size() >= cloud::kCmdHeadLen + body) return rec[cloud::kCmdHeadLen] | (body > 1 ? rec[cloud::kCmdHeadLen + 1] << 8 : 0);
    }
    return -1;
}

/* Settings commands: what was stored agrees with the answer. */
void check_settings(const Routed &r) {
    const mqtt_conf &before = r.before, &now = r.after;
    if (r.kind != "cmd" || r.data.size() < cloud::kCmdHeadLen) return;
    cloud::CmdHead h = cloud::read_cmd_head(r.data.data(), r.data.size());
    size_t body = std::min<size_t>(h.data_len, r.data.size() - cloud::kCmdHeadLen);
    const uint8_t *b = r.data.data() + cloud::kCmdHeadLen;
    if (h.cmd_id == cloud::kCmdSwitchServers && body > 0) {
        int result = answer_result(r, 2);
        bool rebooted = r.reboots_after > r.reboots_before;
        std::string text(b, b + body);
        text.assign(text.rbegin(), text.rend()); /* sent last character first */
        if (result == 1) {
            FUZZ_CHECK(rebooted, "broker switch answered 1 without a restart");
            FUZZ_CHECK(now.hostip[0] != '\0', "broker switch stored an empty host");
            std::string host = std::string(now.hostip) + ":";
            FUZZ_CHECK(text.compare(0, host.size(), host) == 0, "stored host %s from \"%s\"", now.hostip, text.c_str());
            long port = std::strtol(text.c_str() + host.size(), nullptr, 10);
            FUZZ_CHECK(now.port == port && port >= 1 && port <= 65535, "stored port %u from \"%s\"", now.port, text.c_str());
            if (now.user_name[0] && std::strcmp(now.user_name, before.user_name) != 0)
                FUZZ_CHECK(text.find("," + std::string(now.user_name) + ",") != std::string::npos, "user \"%s\" from \"%s\"",
                           now.user_name, text.c_str());
            if (now.user_pass[0] && std::strcmp(now.user_pass, before.user_pass) != 0)
                FUZZ_CHECK(text.find("," + std::string(now.user_pass)) != std::string::npos, "password from \"%s\"", text.c_str());
        } else {
            FUZZ_CHECK(!rebooted, "broker switch answered %d and restarted", result);
            FUZZ_CHECK(same(now, before), "broker switch answered %d but changed %s:%u to %s:%u", result, before.hostip,
                       before.port, now.hostip, now.port);
        }
    } else if (h.cmd_id == cloud::kCmdReportInterval && body > 0 && answer_result(r, std::min<size_t>(body, 2)) == 1) {
        /* the last message of a drain: later ones may set it again */
        if (&r == &routed.back()) FUZZ_CHECK(get_mqtt_report_interval() == b[0], "report interval %u reads back as %d", b[0], get_mqtt_report_interval());
    }
}

void check_pool_free() {
    cloud_recv_info_t *taken[CLOUD_POOL_SIZE];
    for (auto &t : taken) {
        get_new_cloudbuf(&t);
        FUZZ_CHECK(t != nullptr, "a pool buffer is still taken after the drain");
    }
    for (auto *t : taken) free_new_cloudbuf(t);
}

} // namespace

/* The modem, as far as the answers need it. */
extern "C" int get_imei(char *out) {
    std::strcpy(out, kImei);
    return int(std::strlen(kImei));
}
extern "C" int get_iccid(char *out) {
    std::strcpy(out, kIccid);
    return int(std::strlen(kIccid));
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::prepare(argc, argv);
    init_iotconfig();
    cloud::pool_init();
    cloud::set_route_observer(observe);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    std::vector<Queued> queue;
    cloud::pool_reset();
    while (in.left() > 0) {
        std::string topic = in.text();
        std::vector<uint8_t> raw = in.bytes(in.u16() % 2200);
        bool drain = in.flag() || in.left() == 0;
        std::string payload(raw.begin(), raw.end());
        if (!raw.empty() && raw[0] == '@') {
            char text[2 * 1100];
            int n = at_hex_to_chars(raw.data() + 1, int(raw.size() - 1), text, int(sizeof text));
            payload.assign(text, size_t(n));
        }
        int taken = dev_yun_recv_handler(topic.c_str(), payload.data(), int(payload.size()));
        const bool fits = payload.size() <= 2 * CLOUD_DATA_SIZE;
        /* A message that finds the pool full is not taken (its sender offers it again). */
        FUZZ_CHECK(taken == (fits && queue.size() >= CLOUD_POOL_SIZE ? 0 : 1), "offer answered %d, %zu queued",
                   taken, queue.size());
        if (fits && queue.size() < CLOUD_POOL_SIZE)
            queue.push_back({std::string(topic.c_str()).substr(0, CLOUD_TOPIC_SIZE - 1), decoded(payload)});
        if (!drain) continue;

        fuzz::sent().clear();
        routed.clear();
        handle_cloud_recv_task();
        close_last_routed();
        check_pool_free();
        size_t next = 0;
        for (const Queued &q : queue) {
            std::optional<std::string> expected = expected_id(q.topic);
            if (!expected) continue; /* no request id: taken and dropped */
            const std::string &id = *expected;
            FUZZ_CHECK(next < routed.size(), "message on \"%s\" was not routed", q.topic.c_str());
            const Routed &r = routed[next++];
            FUZZ_CHECK(r.id == id, "routed with id \"%s\", topic \"%s\"", r.id.c_str(), q.topic.c_str());
            FUZZ_CHECK(r.data == q.data, "routed %zu bytes, queued %zu", r.data.size(), q.data.size());
            check_answers(r);
            check_settings(r);
        }
        FUZZ_CHECK(next == routed.size(), "%zu messages routed, %zu queued with an id", routed.size(), next);
        fuzz::check_sent_frames();
        queue.clear();
    }
    return 0;
}
