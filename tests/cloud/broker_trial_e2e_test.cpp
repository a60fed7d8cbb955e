// The broker switch on trial on the bench: the real box behind the launcher, a real mosquitto.
// A switch to a broker that does not exist comes back to the old one after the trial time; a
// switch to a working broker stays.
#include <gtest/gtest.h>

#include "box_bench.h"
#include "cloud/cmd_record.h"
#include "support/namespace.h"

namespace {

class BrokerTrialE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iot_test::in_private_network()) << "needs a private network namespace";
        bench_ = std::make_unique<cloud_test::BoxBench>("MqttSwitchTrial=1\nMqttSwitchTrialSeconds=5\n");
        ASSERT_TRUE(bench_->ok()) << bench_->why();
    }
    void TearDown() override {
        if (HasFailure() && bench_)
            std::cerr << "---- launcher log ----\n" << bench_->launcher_log() << "---- box ----\n"
                      << bench_->box_log().substr(0, 20000);
    }
    bool switch_to(const std::string &text) {
        cloud::TelemetryFields f;
        if (!bench_->next_telemetry(&f, 60))  // the box is up and reporting
            return false;
        std::vector<uint8_t> body(text.rbegin(), text.rend()), answer;
        return bench_->command(cloud::kCmdSwitchServers, body, &answer) && answer == std::vector<uint8_t>{1, 0};
    }
    std::unique_ptr<cloud_test::BoxBench> bench_;
};

TEST_F(BrokerTrialE2E, ASwitchToNowhereComesBack) {
    ASSERT_TRUE(switch_to("127.0.0.1:1999,fleet,fleet-pass"));
    // Two restarts (onto the new broker, then back), then telemetry on the old broker again.
    cloud::TelemetryFields f;
    bool back = false;
    for (int i = 0; i < 6 && !back; ++i)
        back = bench_->next_telemetry(&f, 20) &&
               bench_->launcher_log().find("reboot (status 80)") != bench_->launcher_log().rfind("reboot (status 80)");
    EXPECT_TRUE(back) << "no telemetry on the old broker after the trial";
    std::string ini = bench_->root().read("/iot/conf/iot.ini");
    EXPECT_NE(ini.find("MqttPort=1883"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("BrokerTrial"), std::string::npos) << ini;
    EXPECT_NE(bench_->box_log().find("back to the previous broker 127.0.0.1:1883"), std::string::npos);
}

TEST_F(BrokerTrialE2E, ASwitchToAWorkingBrokerStays) {
    cloud_test::Broker second(bench_->root().path(), 1884);
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(switch_to("127.0.0.1:1884,fleet,fleet-pass"));
    cloud::TelemetryFields f;
    ASSERT_TRUE(bench_->next_telemetry(&f, 60, nullptr, 1884)) << "no telemetry on the new broker";
    // Past the trial time the box is still there.
    ASSERT_TRUE(bench_->next_telemetry(&f, 30, nullptr, 1884));
    ASSERT_TRUE(bench_->next_telemetry(&f, 30, nullptr, 1884));
    std::string ini = bench_->root().read("/iot/conf/iot.ini");
    EXPECT_NE(ini.find("MqttPort=1884"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("Prev"), std::string::npos) << ini;
    EXPECT_NE(bench_->box_log().find("broker switch confirmed"), std::string::npos);
    second.stop();
}

} // namespace
