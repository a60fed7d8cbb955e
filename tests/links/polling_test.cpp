/* Polling over the pseudo-terminal fills the bike records; silence blanks them on schedule;
 * noise, bad CRCs and oversized frames are skipped without losing the next frame. */
#include <gtest/gtest.h>

#include <cstring>

#include "cloud/cloud_commands.h"
#include "core/config.h"
#include "links/gd32_poll.h"
#include "links/gd32_table.h"
#include "tests/links/bike_bench.h"

namespace links_test {
namespace {

class Polling : public ::testing::Test {
protected:
    void SetUp() override { reset_bench(); }
    sim::BikeSim &bike() { return bench().bike; }
};

TEST_F(Polling, OneCycleMakesTheRecordsEqualTheBike) {
    for (const char *line : {"set motor.odo 987654", "set motor.range_raw 10000000", "set motor.error 0x0102",
                             "set motor.power 333", "set motor.human 111", "set motor.speed 7", "set motor.cadence 66",
                             "set motor.support 4", "set bike.locked 1", "set bike.light 1", "set pack1.temp_raw 255",
                             "set pack2.voltage 4012", "set pack3.error 9"})
        ASSERT_EQ(ctl(line), "OK") << line;
    poll_cycle();
    check_sys_status();

    BikeSnapshot s = snapshot();
    EXPECT_EQ(s.mc.odo, 987654u);
    EXPECT_EQ(s.mc.odorange, 1000);
    EXPECT_EQ(s.mc.ErrorStatus, 0x0102u);
    EXPECT_EQ(s.mc.MotorPowerOut, 333);
    EXPECT_EQ(s.mc.HumanPower, 111);
    EXPECT_EQ(s.mc.BikeSpeed, 7);
    EXPECT_EQ(s.mc.Candence, 66);
    EXPECT_EQ(s.mc.CurrentSupportLevel, 4);
    EXPECT_EQ(s.bits & (BIKE_BIT_LOCKED | BIKE_BIT_LIGHT), BIKE_BIT_LOCKED | BIKE_BIT_LIGHT);

    struct Pack {
        int n;
        uint8_t soc, temp, charging, enable;
        uint16_t voltage, current, capacity, error;
    } got[3] = {
        {1, s.battery.BatterySoC, s.battery.BatteryTemperature, s.battery.MainBatteryCharging, s.battery.Battery1Enable,
         s.battery.BatteryPackageVoltage, s.battery.BatteryCurrent, s.battery.BatteryCapacity, s.battery.BatteryErrorCode},
        {2, s.battery.Battery2SoC, s.battery.Battery2Temperature, s.battery.MainBattery2Charging, s.battery.Battery2Enable,
         s.battery.Battery2PackageVoltage, s.battery.Battery2Current, s.battery.Battery2Capacity, s.battery.Battery2ErrorCode},
        {3, s.battery.Battery3SoC, s.battery.Battery3Temperature, s.battery.MainBattery3Charging, s.battery.Battery3Enable,
         s.battery.Battery3PackageVoltage, s.battery.Battery3Current, s.battery.Battery3Capacity, s.battery.Battery3ErrorCode},
    };
    for (const Pack &p : got) {
        std::string k = "pack" + std::to_string(p.n) + ".";
        EXPECT_EQ(p.soc, bike().num(k + "soc")) << k;
        EXPECT_EQ(p.temp, uint8_t(bike().num(k + "temp_raw") / 10)) << k;
        EXPECT_EQ(p.charging, bike().num(k + "charging")) << k;
        EXPECT_EQ(p.voltage, bike().num(k + "voltage")) << k;
        EXPECT_EQ(p.current, bike().num(k + "current")) << k;
        EXPECT_EQ(p.capacity, bike().num(k + "capacity")) << k;
        EXPECT_EQ(p.error, bike().num(k + "error")) << k;
        EXPECT_EQ(p.enable, 1) << k;
    }
    EXPECT_EQ(s.battery.BatteryNumber, 3);
    EXPECT_EQ(s.battery.BatteryTemperature, 25); /* raw 255 -> 25 */
}

TEST_F(Polling, PausesWhileAnUpdateIsInProgress) {
    set_ota_mode(1);
    ebike_read_task(nullptr); /* naps one second and returns */
    set_ota_mode(0);
    EXPECT_TRUE(box_frames(0x010d).empty());
    EXPECT_TRUE(box_frames(0xf504).empty());
}

/* Frames straight into the dispatcher; the display is quiet so only the test's frames count. */
class Staleness : public Polling {
protected:
    void SetUp() override {
        reset_bench();
        quiet_display();
    }
    void feed(uint8_t src, uint16_t id, const Bytes &payload, uint8_t dst = NODE_BOX) {
        Bytes f = frame(dst, src, id, payload);
        dev_GD32_recv_handler(f.data(), int(f.size()));
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) check_sys_status();
    }
};

TEST_F(Staleness, SilentBikeBlanksMotorStateAfterFiveSeconds) {
    feed(NODE_DISPLAY, 0xf107, {2, 0, 0, 0}, NODE_BROADCAST);
    feed(NODE_MOTOR, 0x010d, {1, 0, 0, 0});
    steps(4);
    EXPECT_EQ(get_BikeOnStatus(), 1);
    EXPECT_EQ(snapshot().mc.odo, 1u);
    steps(1);
    EXPECT_EQ(get_BikeOnStatus(), 0);
    mc_info blank;
    std::memset(&blank, 0xFF, sizeof blank);
    BikeSnapshot s = snapshot();
    EXPECT_EQ(std::memcmp(&s.mc, &blank, sizeof blank), 0);
    /* a status frame starts the count again */
    feed(NODE_DISPLAY, 0xf107, {2, 0, 0, 0}, NODE_BROADCAST);
    feed(NODE_MOTOR, 0x010d, {5, 0, 0, 0});
    steps(4);
    EXPECT_EQ(snapshot().mc.odo, 5u);
}

TEST_F(Staleness, PackCountAndSilentPacks) {
    clear_battery_info_t();
    feed(NODE_BMS1, 0xf507, {50});
    feed(NODE_BMS2, 0xf507, {60});
    steps(1);
    EXPECT_EQ(snapshot().battery.BatteryNumber, 2);
    steps(18); /* pack 1 silent for 19 s: still counted */
    EXPECT_EQ(snapshot().battery.BatteryNumber, 2);
    EXPECT_EQ(snapshot().battery.BatterySoC, 50);
    feed(NODE_BMS2, 0xf507, {61});
    steps(1); /* 20 s without pack 1: the whole record goes blank, pack 2 too */
    BikeSnapshot s = snapshot();
    EXPECT_EQ(s.battery.BatteryNumber, 0);
    EXPECT_EQ(s.battery.BatterySoC, 0xFF);
    EXPECT_EQ(s.battery.Battery2SoC, 0xFF);
    feed(NODE_BMS2, 0xf507, {62});
    steps(1); /* blanked again before the count while pack 1 stays silent */
    EXPECT_EQ(snapshot().battery.BatteryNumber, 0);
    /* pack 1 back: one pack; pack 3 alone beside it never reported, so its enable stays blank */
    feed(NODE_BMS1, 0xf507, {40});
    steps(1);
    EXPECT_EQ(snapshot().battery.BatteryNumber, 1);
}

TEST_F(Staleness, NothingChangesOutsideServiceAndTestMode) {
    set_TestMode(0);
    set_working_mode(10); /* shipping state (also the default when no settings are loaded) */
    feed(NODE_DISPLAY, 0xf107, {2, 0, 0, 0}, NODE_BROADCAST);
    feed(NODE_MOTOR, 0x010d, {9, 0, 0, 0});
    feed(NODE_BMS1, 0xf507, {70});
    steps(60);
    EXPECT_EQ(get_BikeOnStatus(), 1);
    EXPECT_EQ(snapshot().mc.odo, 9u);
    EXPECT_EQ(snapshot().battery.BatterySoC, 70);
    set_TestMode(1);
    set_ota_mode(1); /* nor while an update runs */
    steps(60);
    EXPECT_EQ(get_BikeOnStatus(), 1);
    set_ota_mode(0);
}

TEST_F(Polling, NoiseAndBadCrcAreSkippedAndTheNextFrameIsKept) {
    quiet_display();
    ASSERT_EQ(ctl("noise 64"), "OK");
    ASSERT_EQ(ctl("corrupt 1"), "OK");
    ASSERT_EQ(ctl("frame 0x06 bms1 0xf507 0B"), "OK"); /* CRC corrupted: dropped */
    ASSERT_EQ(ctl("frame 0x06 bms1 0xf507 16"), "OK"); /* right behind it */
    EXPECT_TRUE(eventually([] { return snapshot().battery.BatterySoC == 0x16; }));
    /* a frame cut short by a gap is dropped; the next one is not */
    bench().bike.inject(Bytes{0x02, 0x06, 0x05, 0x07, 0xf5, 0x01});
    /* the gap is timed from the box's read of the cut frame: once it has taken the bytes,
     * wait out its 2 s byte wait with room to spare */
    ASSERT_TRUE(eventually([] { return bench().bike.unread_by_box() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    ASSERT_EQ(ctl("frame 0x06 bms1 0xf507 17"), "OK");
    EXPECT_TRUE(eventually([] { return snapshot().battery.BatterySoC == 0x17; }));
}

TEST_F(Polling, OversizedFramesAreDroppedWithoutOverrun) {
    quiet_display();
    std::string big = "frame 0x06 bms1 0xf505 " + std::string(2 * 120, '4'); /* 130 bytes > 64 */
    ASSERT_EQ(ctl(big), "OK");
    ASSERT_EQ(ctl("frame 0x06 bms1 0xf507 21"), "OK");
    EXPECT_TRUE(eventually([] { return snapshot().battery.BatterySoC == 0x21; }));
    EXPECT_NE(snapshot().battery.BatteryPackageVoltage, 0x4444);
}

TEST_F(Polling, FramesForTheAppNeverReachTheTable) {
    quiet_display();
    ASSERT_EQ(ctl("frame 0x06 bms1 0xf507 33"), "OK");
    ASSERT_EQ(ctl("frame 0x04 bms1 0xf507 44"), "OK");  /* to the phone app: BLE router */
    ASSERT_EQ(ctl("frame 0x06 bms1 0xf505 D204"), "OK"); /* marker behind it */
    ASSERT_TRUE(eventually([] { return snapshot().battery.BatteryPackageVoltage == 0x04D2; }));
    EXPECT_EQ(snapshot().battery.BatterySoC, 0x33);
}

} // namespace
} // namespace links_test
