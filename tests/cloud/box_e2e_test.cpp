// End to end on the bench: the real box (launcher + library) talks to a real mosquitto, the
// simulated bike and the simulated modem, and these tests act as the cloud. One box serves the
// whole suite, in any order: each test starts once the box reports (so it has subscribed to its
// requests), and the switch to another broker has a box of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "box_suite.h"
#include "cloud/cmd_record.h"
#include "cloud/extra_record.h"
#include "cloud/wire.h"
#include "support/namespace.h"

namespace {

using cloud_test::BoxBench;

class BoxE2E : public cloud_test::BoxSuite<BoxE2E> {
protected:
    void SetUp() override {
        BoxSuite::SetUp();
        if (!HasFatalFailure()) {
            ASSERT_TRUE(bench_->wait_reporting(60)) << "the box sent no record within 60 s";
        }
    }
    static std::string bike(const std::string &line) { return bench_->world().control("bike " + line); }
};

TEST_F(BoxE2E, TelemetryCarriesTheBikeAndTheServingCell) {
    cloud::TelemetryFields f;
    std::string topic;
    ASSERT_TRUE(bench_->next_telemetry(&f, 60, &topic)) << "no telemetry within 60 s";
    EXPECT_EQ(topic, std::string("cv/ebike/devices/") + BoxBench::kImei + "/common/data/");
    // No GNSS fix on the bench: the serving cell instead of the position.
    EXPECT_EQ(f.latitude, -1);
    EXPECT_EQ(f.altitude, 0xFFFF);
    EXPECT_NE(f.mcc, -1);
    EXPECT_NE(f.cell_id, -1);
    // The simulated bike's values travel through the record.
    ASSERT_EQ(bike("set pack1.soc 42").substr(0, 2), "OK");
    ASSERT_EQ(bike("set motor.speed 123").substr(0, 2), "OK");
    bool seen = false;
    for (int i = 0; i < 4 && !seen; ++i)
        seen = bench_->next_telemetry(&f, 30) && f.pack[0].soc == 42 && f.speed == 123;
    EXPECT_TRUE(seen) << "soc " << int(f.pack[0].soc) << " speed " << f.speed;
    EXPECT_EQ(f.bits_field8 & 0x01, 0x01);  // the bike is on
    EXPECT_EQ(f.pack[0].voltage, 3650);
}

TEST_F(BoxE2E, MotorLockConfirmedByTheBikeAndZeroWhenSilent) {
    std::vector<uint8_t> body;
    ASSERT_TRUE(bench_->command(cloud::kCmdMotorLock, {1, 0}, &body));
    EXPECT_EQ(body, (std::vector<uint8_t>{1, 0}));
    EXPECT_NE(bike("status").find("locked=1"), std::string::npos) << bike("status");

    ASSERT_EQ(bike("silence motor").substr(0, 2), "OK");
    ASSERT_TRUE(bench_->command(cloud::kCmdMotorLock, {0, 0}, &body, 30));
    EXPECT_EQ(body, (std::vector<uint8_t>{0, 0}));
    bike("unsilence motor");
    ASSERT_TRUE(bench_->command(cloud::kCmdMotorLock, {0, 0}, &body));
    EXPECT_EQ(body, (std::vector<uint8_t>{1, 0}));
}

TEST_F(BoxE2E, DiagnosisAndExtraDataAnswered) {
    std::vector<uint8_t> body;
    ASSERT_TRUE(bench_->command(cloud::kCmdDiagnosis, {0xDE, 0xAD, 0xBE, 0xEF, 0x01}, &body));
    EXPECT_EQ(body, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0x01}));

    cloud::CmdHead h;
    h.message_no = 0x01020304;
    std::vector<uint8_t> req(cloud::kCmdHeadLen), ans;
    cloud::write_cmd_record(h, nullptr, 0, req.data(), req.size());
    ASSERT_TRUE(bench_->request("extra_data", req, &ans, 60));
    cloud::ExtraFields x;
    ASSERT_TRUE(cloud::decode_extra(ans.data(), ans.size(), &x));
    EXPECT_EQ(x.message_no, 0x01020304u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(x.box_model), 6), "NBox20");
    EXPECT_NE(x.iccid[0], 0xFF);  // the simulated SIM's number
}

TEST_F(BoxE2E, ReportIntervalChangesTheCadence) {
    std::vector<uint8_t> body;
    ASSERT_TRUE(bench_->command(cloud::kCmdReportInterval, {3}, &body));
    EXPECT_EQ(body, std::vector<uint8_t>{1});
    cloud::TelemetryFields f;
    // Records carry the new interval and come about every 3 s (the clock counts whole passes
    // of about a second; a wide band keeps this about cadence, not speed).
    for (int i = 0; i < 10 && !(bench_->next_telemetry(&f, 20) && f.interval == 3);)
        ++i;
    ASSERT_EQ(f.interval, 3);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(bench_->next_telemetry(&f, 20));
    double per = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 3;
    EXPECT_GT(per, 1.5);
    EXPECT_LT(per, 6.0);
}

TEST_F(BoxE2E, BrokerStoppedAndRestartedIsSurvived) {
    bench_->broker().stop();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    ASSERT_TRUE(bench_->broker().start());
    cloud_test::BoxBench &b = *bench_;
    b.drop_clients();  // the cloud side reconnects too
    cloud::TelemetryFields f;
    EXPECT_TRUE(b.next_telemetry(&f, 60)) << "no telemetry after the restart";
    EXPECT_TRUE(b.launcher_running());
    std::string log = b.launcher_log();
    EXPECT_EQ(log.find("crash"), std::string::npos) << log;
    EXPECT_EQ(log.find("killed by signal"), std::string::npos) << log;
}

class BoxSwitchE2E : public cloud_test::BoxSuite<BoxSwitchE2E> {};

TEST_F(BoxSwitchE2E, SwitchServersRestartsOntoTheNewBroker) {
    ASSERT_TRUE(bench_->wait_reporting(60)) << "the box sent no record within 60 s";
    cloud_test::Broker second(bench_->root().path(), 1884);
    ASSERT_TRUE(second.start());
    std::string text = "127.0.0.1:1884,fleet,fleet-pass";
    std::vector<uint8_t> body(text.rbegin(), text.rend()), answer;
    ASSERT_TRUE(bench_->command(cloud::kCmdSwitchServers, body, &answer));
    EXPECT_EQ(answer, (std::vector<uint8_t>{1, 0}));
    cloud::TelemetryFields f;
    EXPECT_TRUE(bench_->next_telemetry(&f, 90, nullptr, 1884)) << "no telemetry on the new broker";
    std::string ini = bench_->root().read("/iot/conf/iot.ini");
    EXPECT_NE(ini.find("MqttPort=1884"), std::string::npos) << ini;
    EXPECT_NE(ini.find("MqttUserName=fleet"), std::string::npos) << ini;
    EXPECT_NE(bench_->launcher_log().find("reboot (status 80)"), std::string::npos) << bench_->launcher_log();
    // The password went into the settings, never into a log or the console output.
    EXPECT_EQ(bench_->box_log().find("fleet-pass"), std::string::npos);
    EXPECT_EQ(bench_->box_log().find("bench-pass"), std::string::npos);
    EXPECT_EQ(bench_->launcher_log().find("fleet-pass"), std::string::npos);
    second.stop();
}

} // namespace
