/*
 * The console's verbs, one table {verb, handler}. A command is published on
 * cv/ebike/devices/<IMEI>/<kind>/request/<id> as hex text after subscribing to the matching
 * response topic; the answer is decoded or a clear message says that none came in time.
 */
#include "console_commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <random>

#include "cloud/cmd_record.h"
#include "cloud/extra_record.h"
#include "cloud/telemetry_record.h"
#include "cloud/wire.h"
#include "console_answer.h"
#include "console_decode.h"
#include "console_identity.h"
#include "console_options.h"
#include "update/ota_reasons.h"

namespace console {
namespace {

// Ends in a slash, so an IMEI or the + wildcard is appended directly; show_answer also uses its
// length to cut topics apart.
const std::string kRoot = "cv/ebike/devices/";

// What one verb needs to talk to one box. opts is a reference, so the Options must outlive the
// session. The Client can be neither copied nor moved, so sessions are built in place with an
// empty client and IMEI, which open_session then fills.
struct Session {
    const Options &opts;
    Client client;
    std::string imei;
};

// The generator is seeded once per process from the clock. The numbers serve two purposes: in full
// as a record's message number, and modulo 100000 as the id at the end of a topic. These are
// separate draws, so the two differ within one request.
uint32_t new_message_no() {
    static std::mt19937 rng(unsigned(std::chrono::system_clock::now().time_since_epoch().count()));
    return rng();
}

/* How to reach the bench's broker when nothing answers where the console looked. */
void explain_no_broker(const Options &o, const std::string &err) {
    fprintf(stderr, "iot-cloud: %s\n", err.c_str());
    fprintf(stderr,
            "iot-cloud: no MQTT broker answers at %s:%d. The bench's broker runs inside the demo's own\n"
            "           network namespace: start the bench with scripts/demo, then run scripts/cloud VERB\n"
            "           from any terminal (or give --host/--port of another broker).\n",
            o.broker.host.c_str(), o.broker.port);
}

bool connect_client(const Options &o, Client *c) {
    std::string err;
    if (c->connect(o.broker, &err))
        return true;
    explain_no_broker(o, err);
    return false;
}

/* Several boxes report: the console does not pick one of them. */
bool refuse_to_guess(const std::vector<std::string> &boxes) {
    std::string some;
    for (size_t i = 0; i < boxes.size() && i < 3; ++i)
        some += (i ? ", " : "") + boxes[i];
    fprintf(stderr, "iot-cloud: %zu boxes report here (%s%s); say which one with --imei IMEI (scripts/cloud --box K in a fleet)\n",
            boxes.size(), some.c_str(), boxes.size() > 3 ? ", ..." : "");
    return false;
}

/* The box to talk to: see console_identity.h for the order. */
bool open_session(Session *s) {
    if (!connect_client(s->opts, &s->client))
        return false;
    const char *from = "--imei";
    s->imei = s->opts.imei;
    if (s->imei.empty() && getenv("IOT_CLOUD_IMEI")) {
        s->imei = getenv("IOT_CLOUD_IMEI");
        from = "IOT_CLOUD_IMEI";
    }
    if (s->imei.empty() && !(s->imei = imei_from_sandbox()).empty())
        from = "the sandbox";
    Remembered last = load_remembered();
    std::vector<std::string> reporting = recent_boxes(last);
    if (s->imei.empty() && reporting.size() > 1)
        return refuse_to_guess(reporting);
    if (s->imei.empty() && !(s->imei = last.imei).empty())
        from = "the last one seen";
    if (!s->imei.empty()) {
        if (s->opts.imei.empty())
            fprintf(stderr, "iot-cloud: box %s (from %s)\n", s->imei.c_str(), from);
        return true;
    }
    // Nothing known: learn it from the telemetry topic, waiting one report interval, and make
    // sure no other box reports right after.
    int wait_s = std::max(s->opts.timeout_s, last.interval_s + 5);
    fprintf(stderr, "iot-cloud: waiting up to %d s for a telemetry record to learn the box's IMEI\n", wait_s);
    s->client.subscribe(kRoot + "+/common/data/");
    Message m;
    if (s->client.receive(&m, wait_s * 1000))
        s->imei = imei_of_topic(m.topic);
    if (s->imei.empty()) {
        fprintf(stderr, "iot-cloud: no telemetry within %d s to learn the IMEI from; give --imei\n", wait_s);
        return false;
    }
    remember(s->imei, 0);
    std::vector<std::string> boxes{s->imei};
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !s->client.receive(&m, int(left)))
            break;
        std::string other = imei_of_topic(m.topic);
        if (!other.empty() && std::find(boxes.begin(), boxes.end(), other) == boxes.end()) {
            boxes.push_back(other);
            remember(other, 0);
        }
    }
    if (boxes.size() > 1)
        return refuse_to_guess(boxes);
    fprintf(stderr, "iot-cloud: box %s\n", s->imei.c_str());
    return true;
}

/* Publishes a request and waits for the answer record on the response topic, timeout_ms
 * (default: --timeout); quiet leaves a missing answer unsaid. */
bool request(Session *s, const char *kind, const std::vector<uint8_t> &rec, std::vector<uint8_t> *answer,
             int timeout_ms = -1, bool quiet = false) {
    std::string id = std::to_string(new_message_no() % 100000);
    std::string resp = kRoot + s->imei + "/" + kind + "/response/" + id;
    if (!s->client.subscribe(resp)) {
        fprintf(stderr, "iot-cloud: cannot subscribe %s\n", resp.c_str());
        return false;
    }
    std::string req = kRoot + s->imei + "/" + kind + "/request/" + id;
    if (!s->client.publish(req, to_hex(rec.data(), rec.size()))) {
        fprintf(stderr, "iot-cloud: cannot publish %s\n", req.c_str());
        return false;
    }
    if (timeout_ms < 0)
        timeout_ms = s->opts.timeout_s * 1000;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        Message m;
        if (left <= 0 || !s->client.receive(&m, left)) {
            if (!quiet)
                fprintf(stderr, "iot-cloud: no answer from %s on %s within %d s\n", s->imei.c_str(), resp.c_str(),
                        s->opts.timeout_s);
            return false;
        }
        if (m.topic != resp)
            continue;
        if (!from_hex(m.payload, answer)) {
            fprintf(stderr, "iot-cloud: answer is not hex text: %s\n", m.payload.c_str());
            return false;
        }
        return true;
    }
}

/* Sends one command record and prints its answer. */
int command(const Options &o, uint16_t cmd_id, const std::vector<uint8_t> &body, const char *what) {
    Session s{o, {}, {}};
    // Exit codes: 2 when no broker or box was found, 1 when the request got no matching answer or
    // was not confirmed, 0 on success.
    if (!open_session(&s))
        return 2;
    cloud::CmdHead h;
    h.message_no = new_message_no();
    h.cmd_id = cmd_id;
    // One buffer holds the head followed by the body, sized up front because write_cmd_record
    // fills memory that the caller provides.
    std::vector<uint8_t> rec(cloud::kCmdHeadLen + body.size());
    cloud::write_cmd_record(h, body.data(), body.size(), rec.data(), rec.size());
    std::vector<uint8_t> ans;
    if (!request(&s, "cmd", rec, &ans))
        return 1;
    cloud::CmdHead a = cloud::read_cmd_head(ans.data(), ans.size());
    // The answer has to repeat both the message number and the command id. The length test also
    // protects the iterator arithmetic below, which would pass the end of a shorter answer.
    if (ans.size() < cloud::kCmdHeadLen || a.message_no != h.message_no || a.cmd_id != cmd_id) {
        fprintf(stderr, "iot-cloud: answer does not match the request: %s\n", to_hex(ans.data(), ans.size()).c_str());
        return 1;
    }
    std::vector<uint8_t> ab(ans.begin() + cloud::kCmdHeadLen, ans.end());
    // An empty body counts as 0, one byte is the value itself, and from two bytes on the first two
    // are read low byte first: 01 00 gives 1.
    unsigned result = ab.empty() ? 0 : (ab.size() == 1 ? ab[0] : cloud::get_le16(ab.data(), 0));
    if (o.json) {
        printf("{\"imei\":\"%s\",\"command\":\"%s\",\"cmd_id\":%u,\"result\":%u,\"body\":\"%s\"}\n", s.imei.c_str(), what,
               cmd_id, result, to_hex(ab.data(), ab.size()).c_str());
    } else if (cmd_id == cloud::kCmdDiagnosis) {
        // The body of a diagnosis is the echoed data and not a verdict, so it is shown as hex
        // without confirmed or not confirmed.
        printf("%s: %s echoed %s\n", s.imei.c_str(), what, to_hex(ab.data(), ab.size()).c_str());
    } else {
        printf("%s: %s -> %u (%s)\n", s.imei.c_str(), what, result, result ? "confirmed" : "not confirmed");
    }
    fflush(stdout); /* the answer shows at once, also through a pipe, not after the client's shutdown */
    // A diagnosis succeeds as soon as a matching answer is there, whatever its body holds; the
    // other commands need a result other than 0.
    return result || cmd_id == cloud::kCmdDiagnosis ? 0 : 1;
}

/* Waits until the box answers commands again (after a restart a command sent while it was
 * away is lost): a diagnosis echo every 2 s until one comes back. */
constexpr int kPingDefaultTimeoutS = 60;
constexpr int kPingTryMs = 2000;
int ping(const Options &o, const std::vector<std::string> &) {
    Options wait = o; /* a box that has not yet said its IMEI is waited for as long */
    wait.timeout_s = o.timeout_s == Options{}.timeout_s ? kPingDefaultTimeoutS : o.timeout_s;
    const int budget_s = wait.timeout_s;
    Session s{wait, {}, {}};
    if (!open_session(&s))
        return 2;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(budget_s);
    while (std::chrono::steady_clock::now() < deadline) {
        cloud::CmdHead h;
        h.message_no = new_message_no();
        h.cmd_id = cloud::kCmdDiagnosis;
        const uint8_t probe = 0x50;
        std::vector<uint8_t> rec(cloud::kCmdHeadLen + 1), ans;
        cloud::write_cmd_record(h, &probe, 1, rec.data(), rec.size());
        if (request(&s, "cmd", rec, &ans, kPingTryMs, true) && cloud::read_cmd_head(ans.data(), ans.size()).message_no == h.message_no) {
            double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            printf("%s: answers (after %.1f s)\n", s.imei.c_str(), took);
            fflush(stdout);
            return 0;
        }
    }
    fprintf(stderr, "iot-cloud: %s did not answer within %d s\n", s.imei.c_str(), budget_s);
    return 1;
}

// w[0] is the verb itself, so exactly one argument is allowed. *v stays unset on false, and
// callers return before reading it.
bool on_off(const std::vector<std::string> &w, uint8_t *v) {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off"))
        return false;
    *v = w[1] == "on" ? 1 : 0;
    return true;
}

/* What watch prints, each line wrapped to --width. With --fresh: a box's first record whole,
 * later ones only with the parts that changed (position, signal, bike, packs ...), and a line
 * shown before (a looping replay, an idle box) counted instead of shown again, the count said
 * once every 10 minutes, so the screen stays readable for hours. */
class WatchScreen {
public:
    explicit WatchScreen(const Options &o) : o_(o) {}

    void record(const std::string &imei, const std::string &line) {
        if (!o_.fresh || o_.json)
            return show(line);
        std::vector<std::string> parts = record_parts(imei, line);
        std::vector<std::string> &before = last_record_[imei];
        std::string changed;
        for (size_t i = 0; i < parts.size(); ++i)
            if (before.size() != parts.size() || before[i] != parts[i])
                changed += std::string(changed.empty() ? "" : " | ") + parts[i];
        const bool first = before.empty();
        before = parts;
        if (changed.empty())
            return hold();
        show(first ? line : imei + " " + changed);
    }

    void show(const std::string &line) {
        if (o_.fresh) {
            if (shown_.count(line))
                return hold();
            if (shown_.size() > kMaxRemembered)
                shown_.clear();
            shown_.insert(line);
        }
        puts(wrap_line(line, o_.width).c_str());
        fflush(stdout);
        tick();
    }

    /* Says the count of what was held back, 10 minutes after the first of it (called at least
     * once a second). */
    void tick() {
        if (held_ == 0 || std::chrono::steady_clock::now() - held_from_ < kPeriod)
            return;
        time_t since = std::chrono::system_clock::to_time_t(held_since_);
        char at[16];
        strftime(at, sizeof at, "%H:%M:%S", localtime(&since));
        puts(wrap_line(fmt("iot-cloud: %d more since %s, as shown before", held_, at), o_.width).c_str());
        fflush(stdout);
        held_ = 0;
    }

private:
    static constexpr std::chrono::minutes kPeriod{10};
    static constexpr size_t kMaxRemembered = 20000;

    /* A telemetry line's parts: position or cell, signal, then each " | " group. */
    static std::vector<std::string> record_parts(const std::string &imei, const std::string &line) {
        std::vector<std::string> parts;
        std::string rest = line.substr(std::min(line.size(), imei.size() + 1));
        for (size_t bar; (bar = rest.find(" | ")) != std::string::npos; rest = rest.substr(bar + 3))
            parts.push_back(rest.substr(0, bar));
        parts.push_back(rest);
        size_t csq = parts[0].find(" csq ");
        if (csq != std::string::npos) {
            parts.insert(parts.begin() + 1, parts[0].substr(csq + 1));
            parts[0].resize(csq);
        }
        return parts;
    }
    void hold() {
        if (held_++ == 0) {
            held_since_ = std::chrono::system_clock::now();
            held_from_ = std::chrono::steady_clock::now();
        }
        tick();
    }

    const Options &o_;
    std::set<std::string> shown_;
    std::map<std::string, std::vector<std::string>> last_record_;
    std::chrono::steady_clock::time_point held_from_;  /* the first line held since the last count */
    std::chrono::system_clock::time_point held_since_;
    int held_ = 0;
};

int watch(const Options &o, const std::vector<std::string> &) {
    Client c;
    if (!connect_client(o, &c))
        return 2;
    std::string box = o.imei.empty() ? "+" : o.imei;
    std::string filter = kRoot + box + "/common/data/";
    c.subscribe(filter);
    if (o.answers)
        c.subscribe(kRoot + box + "/+/response/+");
    fprintf(stderr, "iot-cloud: watching %s%s\n", filter.c_str(), o.answers ? " and the answers" : "");
    WatchScreen screen(o);
    for (int shown = 0; o.count == 0 || shown < o.count;) {
        Message m;
        if (!c.receive(&m, 1000)) {
            if (!c.connected()) {
                fprintf(stderr, "iot-cloud: the broker closed the connection; watch ends\n");
                return 1;
            }
            screen.tick();
            continue;
        }
        if (m.topic.find("/response/") != std::string::npos) {
            screen.show(decode_answer(m.topic, m.payload).text);
            continue;
        }
        std::vector<uint8_t> rec;
        cloud::TelemetryFields f;
        if (!from_hex(m.payload, &rec) || !cloud::decode_telemetry(rec.data(), rec.size(), &f)) {
            screen.show(fmt("%s: not a telemetry record (%zu characters)", m.topic.c_str(), m.payload.size()));
            continue;
        }
        std::string imei = imei_of_topic(m.topic);
        remember(imei, f.interval);
        screen.record(imei, o.json ? telemetry_json(imei, f) : telemetry_line(imei, f));
        ++shown;
    }
    return 0;
}

// Wrong words return -1 before any connection is made. The body is two bytes, the value and then
// 0.
int power(const Options &o, const std::vector<std::string> &w) {
    uint8_t v;
    if (!on_off(w, &v))
        return -1;
    return command(o, cloud::kCmdBikeControl, {v, 0}, v ? "power on" : "power off");
}
// Shares its command id with unlock; the first body byte, 1 or 0, makes the difference.
int lock(const Options &o, const std::vector<std::string> &) { return command(o, cloud::kCmdMotorLock, {1, 0}, "lock"); }
int unlock(const Options &o, const std::vector<std::string> &) {
    return command(o, cloud::kCmdMotorLock, {0, 0}, "unlock");
}
int light(const Options &o, const std::vector<std::string> &w) {
    uint8_t v;
    if (!on_off(w, &v))
        return -1;
    return command(o, cloud::kCmdLight, {v, 0}, v ? "light on" : "light off");
}
int interval(const Options &o, const std::vector<std::string> &w) {
    long n = 0;
    // The value travels as a single body byte, hence the upper limit of 255.
    if (w.size() != 2 || !parse_number(w[1], 0, 255, &n))
        return -1;
    int rc = command(o, cloud::kCmdReportInterval, {uint8_t(n)}, "interval");
    // Remembered only after the box confirmed it, so that a refused value does not change later
    // waits. The IMEI is passed empty because it is known only to the session inside command().
    if (rc == 0)
        remember("", int(n));
    return rc;
}
int servers(const Options &o, const std::vector<std::string> &w) {
    if (w.size() != 2)
        return -1;
    // The box expects the text last character first.
    std::vector<uint8_t> body(w[1].rbegin(), w[1].rend());
    // For the argument ab:12 the body holds 21:ba, without a length or a terminating zero.
    return command(o, cloud::kCmdSwitchServers, body, "servers");
}
int diagnose(const Options &o, const std::vector<std::string> &w) {
    std::vector<uint8_t> body;
    // Needs at least one whole byte: 0a1b is sent as two bytes, while an odd number of digits or
    // an empty argument returns -1.
    if (w.size() != 2 || !from_hex(w[1], &body) || body.empty())
        return -1;
    return command(o, cloud::kCmdDiagnosis, body, "diagnose");
}

// Sends a bare head without a body under the kind extra_data. cmd_id keeps its default, so the
// answer is checked by its message number alone.
int extra(const Options &o, const std::vector<std::string> &) {
    Session s{o, {}, {}};
    if (!open_session(&s))
        return 2;
    cloud::CmdHead h;
    h.message_no = new_message_no();
    std::vector<uint8_t> rec(cloud::kCmdHeadLen);
    cloud::write_cmd_record(h, nullptr, 0, rec.data(), rec.size());
    std::vector<uint8_t> ans;
    if (!request(&s, "extra_data", rec, &ans))
        return 1;
    cloud::ExtraFields f;
    if (!cloud::decode_extra(ans.data(), ans.size(), &f) || f.message_no != h.message_no) {
        fprintf(stderr, "iot-cloud: not an extra-data answer: %s\n", to_hex(ans.data(), ans.size()).c_str());
        return 1;
    }
    if (o.json)
        printf("%s\n", extra_text(f, true).c_str());
    else
        printf("%s extra data:\n%s", s.imei.c_str(), extra_text(f, false).c_str());
    return 0;
}

/* Update jobs: "ota TARGET URL [k20|hx40]". The request record is the update job's: version,
 * message number, target node, URL length and the URL last character first, then for the
 * motor controller its type (1 = HX40). The box answers once the job is over, which takes
 * minutes for a bike unit, so the wait is long unless --timeout says otherwise. */
constexpr int kOtaDefaultTimeoutS = 900;

int ota(const Options &o, const std::vector<std::string> &w) {
    if (w.size() < 3 || w.size() > 4)
        return -1;
    const OtaTarget *target = nullptr;
    for (const OtaTarget &t : kOtaTargets)
        if (w[1] == t.name)
            target = &t;
    const std::string &url = w[2];
    if (!target || url.empty() || url.size() > 255)
        return -1;
    int type = -1;
    if (w.size() == 4) {
        if (target->node != 1 || (w[3] != "k20" && w[3] != "hx40"))
            return -1;
        type = w[3] == "hx40" ? 1 : 0;
    }
    const uint32_t message_no = new_message_no();
    std::vector<uint8_t> rec(11);
    rec[0] = 0x01, rec[1] = 0x02, rec[2] = 0x03, rec[3] = 0x06;
    for (int i = 0; i < 4; ++i)
        rec[4 + i] = uint8_t(message_no >> (8 * i));
    rec[8] = target->node;
    rec[9] = uint8_t(url.size());
    rec[10] = uint8_t(url.size() >> 8);
    rec.insert(rec.end(), url.rbegin(), url.rend());
    if (type >= 0)
        rec.push_back(uint8_t(type));

    Options wait = o;
    if (o.timeout_s == Options{}.timeout_s)
        wait.timeout_s = kOtaDefaultTimeoutS;
    Session s{wait, {}, {}};
    if (!open_session(&s))
        return 2;
    if (target->node == 7) {
        /* the box only logs a BLE job and never answers it */
        std::string id = std::to_string(new_message_no() % 100000);
        bool ok = s.client.publish(kRoot + s.imei + "/ota/request/" + id, to_hex(rec.data(), rec.size()));
        printf("%s: ble update request %s (the box logs it and sends no answer)\n", s.imei.c_str(), ok ? "sent" : "not sent");
        return ok ? 0 : 1;
    }
    fprintf(stderr, "iot-cloud: waiting up to %d s for the %s update\n", wait.timeout_s, target->name);
    std::vector<uint8_t> ans;
    if (!request(&s, "ota", rec, &ans))
        return 1;
    const bool well_formed = ans.size() >= 10 && ans[0] == 1 && ans[1] == 2 && ans[2] == 3 && ans[3] == 6;
    uint32_t no = 0;
    for (int i = 0; well_formed && i < 4; ++i)
        no |= uint32_t(ans[4 + i]) << (8 * i);
    if (!well_formed || no != message_no || ans[8] != target->node) {
        fprintf(stderr, "iot-cloud: not the answer to this update: %s\n", to_hex(ans.data(), ans.size()).c_str());
        return 1;
    }
    const bool done = ans[9] == 1;
    /* a failed job names its reason in the last byte (0: none given) */
    const uint8_t reason = !done && ans.size() >= 11 ? ans[10] : 0;
    const char *why = update::ota_reason_text(reason);
    if (o.json)
        printf("{\"target\":\"%s\",\"message_no\":%u,\"result\":%u,\"reason\":\"%s\"}\n", target->name, no,
               ans[9], why);
    else
        printf("%s: %s update %s%s%s%s\n", s.imei.c_str(), target->name, done ? "done" : "failed",
               done && target->node == 6 ? " (the box restarts onto the new library)" : "", *why ? ": " : "", why);
    return done ? 0 : 1;
}

using VerbFn = int (*)(const Options &, const std::vector<std::string> &);
struct Verb {
    const char *name;
    VerbFn fn;
};
constexpr Verb kVerbs[] = {
    {"watch", watch}, {"power", power},       {"lock", lock},         {"unlock", unlock},
    {"light", light}, {"interval", interval}, {"servers", servers},   {"diagnose", diagnose},
    {"extra", extra}, {"ota", ota},           {"ping", ping},
};

} // namespace

const char *usage() {
    return "usage: iot-cloud [--host H] [--port P] [--user U] [--pass P] [--imei IMEI]\n"
           "                 [--cafile CA [--cert CRT --key KEY]] [--timeout S] [--count N]\n"
           "                 [--json] [--answers] [--fresh] [--width N] VERB [ARGS]\n"
           "verbs:\n"
           "  watch                       decode every telemetry record (--answers: and the box's answers;\n"
           "                              --fresh: after a box's first record only what changed, and a\n"
           "                              line shown before counted, not shown again;\n"
           "                              --width N: lines wrapped to N columns)\n"
           "  power on|off                switch the bike on or off\n"
           "  lock | unlock               motor lock\n"
           "  light on|off                light\n"
           "  interval N                  telemetry interval in seconds (0..255)\n"
           "  servers HOST:PORT[,USER,PASS]  switch the box to another broker (it restarts)\n"
           "  diagnose HEX                echo test of the command path\n"
           "  extra                       identity and versions of the box and the bike\n"
           "  ping                        wait until the box answers (after a restart); 60 s or --timeout\n"
           "  ota TARGET URL [k20|hx40]   update box|motor|display|gd32|ble from URL (http://host:port/path);\n"
           "                              waits up to 900 s (or --timeout) for the result\n"
           "  web [--db FILE|postgresql://...] [--listen HOST:PORT]\n"
           "                              the fleet dashboard on a local address (default 127.0.0.1:8088)\n"
           "                              over the database iot-ingest fills (default iot-telemetry.db)\n"
           "The password may also come from IOT_CLOUD_PASS. --cafile speaks TLS (ssl://) and checks\n"
           "the broker's certificate and name against CA; --cert/--key add a client certificate.\n";
}

// -1 covers an empty command, an unknown verb and wrong arguments alike, and stays apart from the
// exit codes 0, 1 and 2 of a verb that ran.
int run_verb(const Options &opts, const std::vector<std::string> &words) {
    if (words.empty())
        return -1;
    for (const Verb &v : kVerbs)
        if (words[0] == v.name)
            return v.fn(opts, words);
    return -1;
}

} // namespace console
