// End to end on the bench through the BLE/MCU and dealer links: the phone app and the factory
// tester of the simulated world talk to the real box (launcher + library). One box serves the
// suite; the last test moves it to another broker.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "box_suite.h"
#include "sim/bike/bike_sim.h"
#include "sim/modem/loc_service.h"
#include "support/namespace.h"

namespace {

class BleE2E : public cloud_test::BoxSuite<BleE2E> {
protected:
    static std::string world(const std::string &line) { return bench_->world().control(line); }
    /* Waits until the box has started (it answers the app) or gives up. */
    static bool box_answers_app() {
        for (int i = 0; i < 60; ++i) {
            if (world("app version").rfind("OK", 0) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return false;
    }
};

TEST_F(BleE2E, PhoneAppLocksTheMotorThroughTheBox) {
    ASSERT_TRUE(box_answers_app());
    auto *bike = dynamic_cast<sim::BikeSim *>(bench_->world().peer("bike"));
    ASSERT_NE(bike, nullptr);
    bike->clear_frames();
    std::string answer = world("app lock");
    EXPECT_EQ(answer.rfind("OK id=0xf103", 0), 0u) << answer;
    EXPECT_NE(answer.find("locked=1"), std::string::npos) << answer;
    EXPECT_TRUE(bike->wait_frame(true, 0xf105, 2000)) << "the app's 0xf103 reaches the bike as 0xf105";
    EXPECT_NE(world("bike status").find("locked=1"), std::string::npos);
    answer = world("app unlock");
    EXPECT_NE(answer.find("locked=0"), std::string::npos) << answer;
}

TEST_F(BleE2E, FullFactoryRunPasses) {
    ASSERT_TRUE(box_answers_app());
    // A receiver with a fix, fed to the modem's location service while the run lasts.
    std::atomic<bool> feeding{true};
    std::thread gnss([&] {
        while (feeding) {
            sim::loc_feed(bench_->root().path(), "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
            sim::loc_feed(bench_->root().path(),
                          "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::string table = world("factory run 3000");
    feeding = false;
    gnss.join();
    for (char &c : table)
        if (c == '\t')
            c = '\n';
    EXPECT_EQ(table.rfind("OK factory test: 25 of 25 steps passed", 0), 0u) << table;
}

TEST_F(BleE2E, ServerAddressFromTheAppRestartsOntoTheNewBroker) {
    ASSERT_TRUE(box_answers_app());
    cloud_test::Broker second(bench_->root().path(), 1884);
    ASSERT_TRUE(second.start());
    std::string answer = world("app url 127.0.0.1:1884");
    EXPECT_NE(answer.find("text=\"127.0.0.1:1884\""), std::string::npos) << answer;
    cloud::TelemetryFields f;
    EXPECT_TRUE(bench_->next_telemetry(&f, 90, nullptr, 1884)) << "no telemetry on the new broker";
    std::string ini = bench_->root().read("/iot/conf/iot.ini");
    EXPECT_NE(ini.find("MqttPort=1884"), std::string::npos) << ini;
    EXPECT_NE(ini.find("MqttOfficialPort=1884"), std::string::npos) << ini;
    EXPECT_NE(bench_->launcher_log().find("reboot (status 80)"), std::string::npos) << bench_->launcher_log();
    second.stop();
}

} // namespace
