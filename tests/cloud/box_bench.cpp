/*
 * Sets up a complete box with its broker, time server and simulated world, then talks to it
 * through the broker as the cloud would. The constructor works through the setup in order and
 * stops at the first failure, leaving the reason in why_. Telemetry and commands share one lazily
 * opened client per broker port. A waiting call drops the messages it isn't looking for, so waits
 * should follow one another and not overlap.
 */
#include "box_bench.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "cloud/cmd_record.h"
#include "console_decode.h"

namespace cloud_test {
namespace {

// A file that can't be opened gives an empty string, so the logs can be asked for before they
// exist.
std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// All ten entries point to loopback, so whichever one the box picks leads to the bench's own time
// server.
std::string sntp_entries() {
    std::string s;
    for (int i = 1; i <= 10; ++i)
        s += "SntpServer" + std::to_string(i) + "=127.0.0.1\n";
    return s;
}

} // namespace

// root_ has to be constructed before broker_ and ntp_, which take their directory from it.
BoxBench::BoxBench(const std::string &extra_ini, bool time_server) : broker_(root_.path()), ntp_(root_.path()) {
    root_.write("/iot/conf/iot.ini", root_.read("/iot/conf/iot.ini") + sntp_entries() + extra_ini);
    // With an error code the copy reports failure instead of throwing, so it ends up in why_.
    std::error_code ec;
    std::filesystem::copy_file(built("libIotSvr.so"), root_("/iot/lib/libIotSvr.so"),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        why_ = "cannot install the library: " + ec.message();
        return;
    }
    if (!broker_.start()) {
        why_ = "mosquitto did not start";
        return;
    }
    if (time_server && !ntp_.start()) {
        why_ = "chronyd did not start";
        return;
    }
    world_ = std::make_unique<sim::World>(root_.path());
    if (!world_->start()) {
        why_ = "the simulated world did not start";
        return;
    }
    if (!world_->peer("bike") || !world_->peer("modem")) {
        why_ = "the bike and modem peers are not built yet";
        return;
    }
    std::string iot_root = "IOT_ROOT=" + root_.path();
    // The launcher comes last, when its peers are up. Success here means only that it was forked;
    // wait_reporting() tells when the box is really sending.
    if (!launcher_.start({built("launcher/iot-launcher"), "--backoff-ms", "300", "--log", root_("/.launcher.log")},
                         root_("/.box.log"), root_.path(), {iot_root})) {
        why_ = "cannot start iot-launcher";
        return;
    }
}

// The box goes first, while its peers still exist, and the clients go before their broker. world_
// is null when the constructor gave up early.
BoxBench::~BoxBench() {
    launcher_.stop();
    clients_.clear();
    if (world_)
        world_->stop();
    broker_.stop();
    ntp_.stop();
}

std::string BoxBench::launcher_log() const { return slurp(root_("/.launcher.log")); }
std::string BoxBench::box_log() const { return slurp(root_("/.box.log")); }

// Port 0 stands for the bench's own broker. The list holds pointers, so a returned reference stays
// valid when more clients are added.
console::Client &BoxBench::client(int port) {
    if (port == 0)
        port = broker_.port();
    for (auto &c : clients_)
        if (c.first == port)
            return *c.second;
    auto c = std::make_unique<console::Client>();
    console::BrokerOptions o;
    o.port = port;
    std::string err;
    c->connect(o, &err);
    c->subscribe(std::string("cv/ebike/devices/") + kImei + "/common/data/");
    clients_.emplace_back(port, std::move(c));
    return *clients_.back().second;
}

bool BoxBench::next_telemetry(cloud::TelemetryFields *f, int timeout_s, std::string *topic, int port) {
    console::Client &c = client(port);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    while (std::chrono::steady_clock::now() < deadline) {
        console::Message m;
        if (!c.receive(&m, 500) || m.topic.find("/common/data/") == std::string::npos)
            continue;
        std::vector<uint8_t> rec;
        // A payload that isn't hex or doesn't decode is skipped and the wait goes on.
        if (console::from_hex(m.payload, &rec) && cloud::decode_telemetry(rec.data(), rec.size(), f)) {
            if (topic)
                *topic = m.topic;
            reported_ = true;
            return true;
        }
    }
    return false;
}

bool BoxBench::wait_reporting(int timeout_s) {
    cloud::TelemetryFields f;
    // Any telemetry seen earlier counts, so this can return at once and doesn't prove that the box
    // is still reporting.
    return reported_ || next_telemetry(&f, timeout_s);
}

bool BoxBench::request(const std::string &kind, const std::vector<uint8_t> &record, std::vector<uint8_t> *answer,
                       int timeout_s, int port) {
    // The fixed seed gives the same sequence of request ids in each run.
    static std::mt19937 rng(1234);
    console::Client &c = client(port);
    std::string id = std::to_string(rng() % 100000);
    std::string base = std::string("cv/ebike/devices/") + kImei + "/" + kind;
    // Subscribed before publishing, or a quick answer could be missed.
    if (!c.subscribe(base + "/response/" + id) ||
        !c.publish(base + "/request/" + id, console::to_hex(record.data(), record.size())))
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    while (std::chrono::steady_clock::now() < deadline) {
        console::Message m;
        if (c.receive(&m, 500) && m.topic == base + "/response/" + id)
            return console::from_hex(m.payload, answer);
    }
    return false;
}

std::vector<uint8_t> BoxBench::command_record(uint32_t message_no, uint16_t cmd_id, const std::vector<uint8_t> &body) {
    cloud::CmdHead h;
    h.message_no = message_no;
    h.target = 1;
    h.cmd_id = cmd_id;
    std::vector<uint8_t> rec(cloud::kCmdHeadLen + body.size());
    cloud::write_cmd_record(h, body.data(), body.size(), rec.data(), rec.size());
    return rec;
}

bool BoxBench::command(uint16_t cmd_id, const std::vector<uint8_t> &body, std::vector<uint8_t> *answer_body,
                       int timeout_s) {
    // The command id fills the low 16 bits, so id 0x0012 gives 0x5A5A0012 and can't carry into the
    // upper half.
    const uint32_t message_no = 0x5A5A0000u + cmd_id;
    std::vector<uint8_t> ans;
    if (!request("cmd", command_record(message_no, cmd_id, body), &ans, timeout_s))
        return false;
    cloud::CmdHead a = cloud::read_cmd_head(ans.data(), ans.size());
    // The answer must echo number, command and target; otherwise answer_body is left untouched.
    if (ans.size() < cloud::kCmdHeadLen || a.message_no != message_no || a.cmd_id != cmd_id || a.target != 1)
        return false;
    answer_body->assign(ans.begin() + cloud::kCmdHeadLen, ans.end());
    return true;
}

} // namespace cloud_test
