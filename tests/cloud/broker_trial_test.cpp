// A broker switch on trial: the previous broker is kept beside the new one in the same write;
// the first connection commits the switch, and a switch that never connects within the trial
// time is undone once. The trial clock is stepped through the clock seam.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "cloud/broker_trial.h"
#include "cloud_env.h"
#include "core/config.h"
#include "platform/host/os/iot_os.h"

namespace {

std::atomic<int64_t> g_now_ms{1000000};
int64_t fake_monotonic() { return g_now_ms.load(); }
const IotClockSeam kSeam{nullptr, fake_monotonic, nullptr};

class BrokerTrial : public ::testing::Test {
protected:
    void SetUp() override {
        iot_clock_set_seam(&kSeam);
        cloud::broker_trial_reset();
    }
    void TearDown() override {
        iot_clock_set_seam(nullptr);
        cloud::broker_trial_reset();
    }
    static std::string ini(const cloud_test::ConfiguredBox &box) { return box.root().read("/iot/conf/iot.ini"); }
};

TEST_F(BrokerTrial, OffByDefaultASwitchKeepsNothing) {
    cloud_test::ConfiguredBox box;
    ASSERT_EQ(set_mqtt_broker("10.0.0.9", 1999, "fleet", "fleet-pass"), 1);
    EXPECT_EQ(box.setting("PrevHost"), "");
    EXPECT_EQ(box.setting("BrokerTrial"), "");
    EXPECT_EQ(cloud::broker_trial_pass(false), cloud::TrialStep::kNone);
    g_now_ms += 3600 * 1000;
    EXPECT_EQ(cloud::broker_trial_pass(false), cloud::TrialStep::kNone);
    EXPECT_EQ(box.setting("MqttHost"), "10.0.0.9");
}

TEST_F(BrokerTrial, ASwitchThatNeverConnectsIsUndoneOnceAfterTheTrialTime) {
    cloud_test::ConfiguredBox box("MqttSwitchTrial=1\nMqttSwitchTrialSeconds=300\n");
    ASSERT_EQ(set_mqtt_broker("10.0.0.9", 1999, "fleet", "fleet pass;#1"), 1);
    EXPECT_EQ(box.setting("PrevHost"), "127.0.0.1");
    EXPECT_EQ(box.setting("PrevPort"), "1883");
    EXPECT_EQ(box.setting("PrevUser"), "bench");
    EXPECT_EQ(box.setting("BrokerTrial"), "1");
    EXPECT_EQ(box.setting("MqttUserPass"), "fleet pass;#1");

    // The restarted box: the clock starts at its first pass.
    EXPECT_EQ(cloud::broker_trial_pass(false), cloud::TrialStep::kWaiting);
    g_now_ms += 299 * 1000;
    EXPECT_EQ(cloud::broker_trial_pass(false), cloud::TrialStep::kWaiting);
    g_now_ms += 1000;
    EXPECT_EQ(cloud::broker_trial_pass(false), cloud::TrialStep::kRestored);
    EXPECT_EQ(box.setting("MqttHost"), "127.0.0.1");
    EXPECT_EQ(box.setting("MqttPort"), "1883");
    EXPECT_EQ(box.setting("MqttUserName"), "bench");
    EXPECT_EQ(box.setting("MqttUserPass"), "bench-pass");
    EXPECT_EQ(ini(box).find("Prev"), std::string::npos) << ini(box);
    EXPECT_EQ(ini(box).find("BrokerTrial"), std::string::npos);
    // Once: the next run (and this one) go on with the restored broker, no trial.
    EXPECT_EQ(cloud::broker_trial_pass(false), cloud::TrialStep::kNone);
    cloud::broker_trial_reset();
    g_now_ms += 3600 * 1000;
    EXPECT_EQ(cloud::broker_trial_pass(false), cloud::TrialStep::kNone);
}

TEST_F(BrokerTrial, TheFirstConnectionCommitsTheSwitch) {
    cloud_test::ConfiguredBox box("MqttSwitchTrial=1\n");
    ASSERT_EQ(set_mqtt_broker("10.0.0.9", 1884, nullptr, nullptr), 1);
    EXPECT_EQ(cloud::broker_trial_pass(false), cloud::TrialStep::kWaiting);
    g_now_ms += 599 * 1000;  // the default trial time is ten minutes
    EXPECT_EQ(cloud::broker_trial_pass(false), cloud::TrialStep::kWaiting);
    EXPECT_EQ(cloud::broker_trial_pass(true), cloud::TrialStep::kCommitted);
    EXPECT_EQ(ini(box).find("Prev"), std::string::npos) << ini(box);
    g_now_ms += 3600 * 1000;
    EXPECT_EQ(cloud::broker_trial_pass(false), cloud::TrialStep::kNone);
    EXPECT_EQ(box.setting("MqttHost"), "10.0.0.9");
    EXPECT_EQ(box.setting("MqttPort"), "1884");
}

} // namespace
