// A burst of cloud commands far beyond the receive pool's 20 buffers, on the bench: the real
// box, a real mosquitto, the simulated bike. While the cloud handler is held by a motor-lock
// command the bike does not answer, the cloud sends 1,000 diagnosis commands; every one is
// answered, in the order sent, and the box's memory stays flat from one burst to the next.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "box_suite.h"
#include "cloud/cmd_record.h"
#include "console_client.h"
#include "console_decode.h"
#include "support/programs.h"

namespace {

using cloud_test::BoxBench;

constexpr int kBurst = 1000;

/* Resident size of the box (the launcher's child), in KiB; 0 when it cannot be read. */
long box_rss_kib(pid_t launcher) {
    std::ifstream children("/proc/" + std::to_string(launcher) + "/task/" + std::to_string(launcher) + "/children");
    pid_t box = 0;
    if (!(children >> box))
        return 0;
    std::ifstream status("/proc/" + std::to_string(box) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

std::string record_hex(uint32_t message_no, uint16_t cmd_id, const std::vector<uint8_t> &body) {
    std::vector<uint8_t> rec = BoxBench::command_record(message_no, cmd_id, body);
    return console::to_hex(rec.data(), rec.size());
}

class CommandBurst : public cloud_test::BoxSuite<CommandBurst> {
protected:
    static std::string bike(const std::string &line) { return bench_->world().control("bike " + line); }
    const std::string base = std::string("cv/ebike/devices/") + BoxBench::kImei + "/cmd/";

    /* Holds the cloud handler in a motor-lock command, sends the burst, lets the bike answer
     * again; the message numbers of the diagnosis answers, in the order they came. */
    std::vector<uint32_t> burst(console::Client &cloud, uint32_t first) {
        EXPECT_EQ(bike("silence motor").substr(0, 2), "OK");
        EXPECT_TRUE(cloud.publish(base + "request/hold", record_hex(1, cloud::kCmdMotorLock, {1, 0})));
        for (int i = 0; i < kBurst; ++i) {
            uint32_t no = first + uint32_t(i);
            std::vector<uint8_t> body = {uint8_t(no), uint8_t(no >> 8), uint8_t(no >> 16), uint8_t(no >> 24)};
            if (!cloud.publish(base + "request/" + std::to_string(no), record_hex(no, cloud::kCmdDiagnosis, body))) {
                ADD_FAILURE() << "publish " << i;
                break;
            }
        }
        EXPECT_EQ(bike("unsilence motor").substr(0, 2), "OK");
        std::vector<uint32_t> answered;
        console::Message m;
        // Each answer follows the one before; the wait ends on the last or on a silent box.
        while (answered.size() < size_t(kBurst) && cloud.receive(&m, 60000)) {
            if (m.topic == base + "response/hold")
                continue;
            std::vector<uint8_t> rec;
            if (!console::from_hex(m.payload, &rec)) {
                ADD_FAILURE() << "not hex: " << m.payload;
                break;
            }
            cloud::CmdHead h = cloud::read_cmd_head(rec.data(), rec.size());
            EXPECT_EQ(m.topic, base + "response/" + std::to_string(h.message_no));
            answered.push_back(h.message_no);
        }
        return answered;
    }
};

TEST_F(CommandBurst, EveryCommandOfABurstIsAnsweredInOrderWithFlatMemory) {
    cloud::TelemetryFields f;
    ASSERT_TRUE(bench_->next_telemetry(&f, 90)) << "the box never came online";
    console::Client cloud;
    console::BrokerOptions o;
    o.port = bench_->broker().port();
    std::string err;
    ASSERT_TRUE(cloud.connect(o, &err)) << err;
    ASSERT_TRUE(cloud.subscribe(base + "response/+"));

    std::vector<uint32_t> want;
    long rss_after_first = 0;
    // Under an emulator one burst: the second one only compares resident sizes, which the
    // emulator's code cache decides there.
    const int rounds = iot_test::emulated() ? 1 : 2;
    for (int round = 0; round < rounds; ++round) {
        const uint32_t first = 1000000u * uint32_t(round + 1);
        want.clear();
        for (int i = 0; i < kBurst; ++i)
            want.push_back(first + uint32_t(i));
        std::vector<uint32_t> got = burst(cloud, first);
        ASSERT_EQ(got.size(), want.size()) << "round " << round;
        EXPECT_EQ(got, want) << "round " << round << ": answers out of order";
        if (round == 0) { // the pool was full, and what found it full was kept, not dropped
            EXPECT_NE(bench_->box_log().find("receive pool full"), std::string::npos);
        }
        long rss = box_rss_kib(bench_->launcher_pid());
        ASSERT_GT(rss, 0);
        if (round == 0) {
            rss_after_first = rss;
        } else {
#if defined(__SANITIZE_ADDRESS__)
            // AddressSanitizer keeps freed memory in quarantine: the resident size grows by
            // design, and its leak checker reports what a burst loses when the box exits.
            (void)rss_after_first;
#else
            EXPECT_LT(rss - rss_after_first, 2 * 1024) << "the box's memory grew from one burst to the next";
#endif
        }
    }
}

} // namespace
