// The whole box on the bench: a sandbox root with the built library in slot 1, a real
// mosquitto, the simulated world (bike, modem, ...) in-process, the launcher running the box
// as a child process, and a cloud-side client built from the console's pieces.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bench_peers.h"
#include "cloud/telemetry_record.h"
#include "console_client.h"
#include "sim/world/world.h"
#include "support/sandbox.h"

namespace cloud_test {

class BoxBench {
public:
    /* Everything is started; ok() tells whether it worked (why() when not). With time_server
     * a chrony serves the box's time as on the demo bench; without it the box's time requests
     * go unanswered and it keeps asking. */
    explicit BoxBench(const std::string &extra_ini = "", bool time_server = false);
    ~BoxBench();

    bool ok() const { return why_.empty(); }
    const std::string &why() const { return why_; }
    const iot_test::SandboxRoot &root() const { return root_; }
    sim::World &world() { return *world_; }
    Broker &broker() { return broker_; }
    std::string launcher_log() const;
    std::string box_log() const;
    bool launcher_running() { return launcher_.running(); }
    pid_t launcher_pid() const { return launcher_.pid(); }

    /* The next telemetry record on the given broker (0: the bench broker) within timeout_s.
     * *topic receives its topic. */
    bool next_telemetry(cloud::TelemetryFields *f, int timeout_s, std::string *topic = nullptr, int port = 0);
    /* True once the box has published a record (it subscribes to its request topics on
     * connecting, before its first record): waits for one when none was seen yet. */
    bool wait_reporting(int timeout_s);
    /* Sends a command record and waits for the answer; the answer's body bytes. */
    bool command(uint16_t cmd_id, const std::vector<uint8_t> &body, std::vector<uint8_t> *answer_body,
                 int timeout_s = 20);
    /* A command record as the cloud sends it (target 1). */
    static std::vector<uint8_t> command_record(uint32_t message_no, uint16_t cmd_id, const std::vector<uint8_t> &body);
    /* Publishes any request (kind cmd, extra_data, ota) and returns the whole answer record. */
    bool request(const std::string &kind, const std::vector<uint8_t> &record, std::vector<uint8_t> *answer,
                 int timeout_s = 20, int port = 0);
    /* Forgets the cloud-side clients (after a broker restart they reconnect on next use). */
    void drop_clients() { clients_.clear(); }
    static constexpr const char *kImei = "866123456789012";

private:
    console::Client &client(int port);

    iot_test::SandboxRoot root_;
    Broker broker_;
    NtpServer ntp_;
    std::unique_ptr<sim::World> world_;
    Child launcher_;
    std::vector<std::pair<int, std::unique_ptr<console::Client>>> clients_;
    std::string why_;
    bool reported_ = false;
};

} // namespace cloud_test
