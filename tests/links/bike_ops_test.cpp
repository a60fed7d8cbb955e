/* Bike operations and identity queries against the simulated bike over the pseudo-terminals. */
#include <gtest/gtest.h>

#include <cstring>

#include "links/bike_ops.h"
#include "links/frame.h"
#include "tests/links/bike_bench.h"

namespace links_test {
namespace {

// Calls the box's blocking bike operations and checks three things: the result they return, the
// state of the simulated bike and the frames that went over the link. Each test starts from
// reset_bench(), because the bike, its faults and its frame records are shared by the whole
// binary. Faults are set with ctl() before the call, and box_frames() then shows how many attempts
// were made and what they carried. Frames to the BLE chip travel on another link, so those checks
// wait with eventually().
class BikeOps : public ::testing::Test {
protected:
    void SetUp() override { reset_bench(); }
};

using Op = int (*)(const uint8_t *, uint16_t *);

TEST_F(BikeOps, LockAndLightAreConfirmedAndReported) {
    struct Case {
        const char *name;
        Op op;
        uint8_t cmd;
        const char *key;
        uint8_t bit;
    } cases[] = {
        {"lock", get_ctrl_lock_info, 1, "bike.locked", BIKE_BIT_LOCKED},
        {"unlock", get_ctrl_lock_info, 0, "bike.locked", BIKE_BIT_LOCKED},
        {"light on", get_ctrl_light_info, 1, "bike.light", BIKE_BIT_LIGHT},
        {"light off", get_ctrl_light_info, 0, "bike.light", BIKE_BIT_LIGHT},
    };
    for (auto &c : cases) {
        const uint8_t cmd[2] = {c.cmd, 0};
        // 7 is neither success (1) nor failure (0), so an operation that leaves the result
        // unwritten fails the check below.
        uint16_t ok = 7;
        EXPECT_EQ(c.op(cmd, &ok), 12) << c.name;
        EXPECT_EQ(ok, 1) << c.name;
        EXPECT_EQ(bench().bike.num(c.key), c.cmd) << c.name;
        uint8_t bits = 0;
        get_Bits_Field8_t(&bits);
        // Compares the reported bit with the command as booleans, because the masked bit may have
        // a value other than 1.
        EXPECT_EQ((bits & c.bit) != 0, c.cmd != 0) << c.name;
        // Runs for the light rows too: there the lock must still read as the unlock row left it.
        EXPECT_EQ(get_MotorLockStatus(), int(bench().bike.num("bike.locked")));
    }
    /* the lock request goes to the motor from 0x02, the light request to the display from 0x06 */
    auto lock = box_frames(0x011a);
    auto light = box_frames(0x0119);
    ASSERT_FALSE(lock.empty());
    ASSERT_FALSE(light.empty());
    // Index 0 is the first request of the loop, the one with command 1, hence the payload {1, 0}.
    EXPECT_EQ(lock[0], frame(NODE_MOTOR, NODE_BOX_CMD, 0x011a, {1, 0}));
    EXPECT_EQ(light[0], frame(NODE_DISPLAY, NODE_BOX, 0x0119, {1, 0}));
}

TEST_F(BikeOps, UnansweredOrWrongAnswersAreRetriedThreeTimes) {
    struct Case {
        const char *name;
        const char *fault;
        uint16_t ok;
    } cases[] = {
        {"wrong answers", "wrong 3", 0},
        {"two wrong, then right", "wrong 2", 1},
        {"motor silent", "silence motor", 0},
    };
    for (auto &c : cases) {
        // Clears the previous row's fault and frames; without it the request counts would add up
        // across rows.
        reset_bench();
        ASSERT_EQ(ctl(c.fault), "OK");
        const uint8_t cmd[2] = {1, 0};
        uint16_t ok = 7;
        get_ctrl_lock_info(cmd, &ok);
        EXPECT_EQ(ok, c.ok) << c.name;
        // Three requests in each row: with "wrong 2" the first two answers are rejected and the
        // third is accepted, so ok is 1, while "wrong 3" uses up all the attempts.
        EXPECT_EQ(box_frames(0x011a).size(), 3u) << c.name;
    }
}

TEST_F(BikeOps, BikePowerWaitsForTheBroadcastWithItsTarget) {
    sim::BleChip &ble = bench().ble;
    const Bytes reset_key = frame(NODE_BLE, NODE_BOX, 0xf403, {1, 0});
    const Bytes set_key = frame(NODE_BLE, NODE_BOX, 0xf403, {0, 0});
    struct Case {
        const char *name;
        uint8_t cmd;
        bool on_after;
    } cases[] = {{"switch off", 0, false}, {"switch on", 1, true}};
    for (auto &c : cases) {
        // Makes front() below the first key frame of this row and not of the one before.
        ble.clear();
        const uint8_t cmd[2] = {c.cmd, 0};
        uint16_t ok = 7;
        EXPECT_GT(get_ctrl_ecu_info(cmd, &ok), 0) << c.name;
        EXPECT_EQ(ok, 1) << c.name;
        EXPECT_EQ(bench().bike.num("bike.on") != 0, c.on_after) << c.name;
        EXPECT_EQ(get_system_power(), SYSTEM_POWER_IDLE) << c.name;
        // The operation can return before the chip has recorded the last key frame, so the test
        // waits for {0, 0} at the end and only then checks that {1, 0} came first.
        ASSERT_TRUE(eventually([&] { return !ble.frames().empty() && ble.frames().back() == set_key; })) << c.name;
        EXPECT_EQ(ble.frames().front(), reset_key) << c.name;
    }
    EXPECT_EQ(box_frames(0xf107).back(), frame(NODE_DISPLAY, NODE_BOX_CMD, 0xf107));
}

TEST_F(BikeOps, BikePowerWithoutBroadcastGivesUpAfterThreeAttempts) {
    // The bike is off and its display quiet before the request to switch on, so no broadcast, not
    // even one in flight, can confirm it.
    ASSERT_EQ(ctl("off"), "OK");
    quiet_display();
    const uint8_t cmd[2] = {1, 0};
    uint16_t ok = 7;
    EXPECT_EQ(get_ctrl_ecu_info(cmd, &ok), 0);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(get_system_power(), SYSTEM_POWER_IDLE);
    EXPECT_EQ(box_frames(0xf107).size(), 3u);
    sim::BleChip &ble = bench().ble;
    // One key frame more than the three 0xf107 requests. The last must be {0, 0}, as after a
    // successful switch, so giving up also ends the key sequence.
    ASSERT_TRUE(eventually([&] { return frames_with_id(ble.frames(), 0xf403).size() == 4; }));
    EXPECT_EQ(ble.frames().back(), frame(NODE_BLE, NODE_BOX, 0xf403, {0, 0}));
}

TEST_F(BikeOps, IdentityAnswersAreCutToTheirDestination) {
    using Query = int (*)(uint8_t *);
    struct Case {
        const char *key;
        // Lambdas without captures convert to this plain function pointer, which lets queries with
        // different destination types share one table.
        Query query;
        size_t size;
    } cases[] = {
        {"display.sw", [](uint8_t *d) { return get_display_software_version(d); }, 4},
        {"display.model", [](uint8_t *d) { return get_display_model(d); }, 20},
        {"display.branch", [](uint8_t *d) { return get_display_branch(d); }, 30},
        {"motor.sw", [](uint8_t *d) { return get_motor_software_version(d); }, 4},
        {"motor.boot", [](uint8_t *d) { return get_motor_boot_version(d); }, 4},
        {"motor.sn", [](uint8_t *d) { return get_motor_sn(d); }, 24},
        {"motor.model", [](uint8_t *d) { return get_motor_model(d); }, 20},
        {"motor.branch", [](uint8_t *d) { return get_motor_branch(d); }, 30},
        {"gd.sw", [](uint8_t *d) { return get_gd_software_version(d); }, 4},
    };
    /* 40 bytes: longer than every destination, short enough for the 64-byte GD32 frames */
    const std::string long_value = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
    for (auto &c : cases) {
        ASSERT_EQ(ctl(std::string("set ") + c.key + " " + long_value.substr(0, 40)), "OK") << c.key;
        uint8_t dst[64];
        // The 0xEE fill marks untouched bytes, so the loop below detects a write past the
        // destination's size.
        std::memset(dst, 0xEE, sizeof dst);
        EXPECT_EQ(c.query(dst), 1) << c.key;
        // A size of 4 must give "ABCD", and 24 must give the letters A to X.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(dst), c.size), long_value.substr(0, c.size)) << c.key;
        for (size_t i = c.size; i < sizeof dst; ++i) ASSERT_EQ(dst[i], 0xEE) << c.key << " byte " << i;
    }
    /* a short answer copies only what it carries */
    ASSERT_EQ(ctl("set display.model LD"), "OK");
    uint8_t model[20];
    std::memset(model, 0xEE, sizeof model);
    EXPECT_EQ(get_display_model(model), 1);
    EXPECT_EQ(model[1], 'D');
    // The third byte keeps its fill: no terminator is added, so a caller has to clear the buffer
    // first if it wants a C string.
    EXPECT_EQ(model[2], 0xEE);
}

TEST_F(BikeOps, AnUnansweredQueryLeavesTheDestinationAndTheSlotFree) {
    ASSERT_EQ(ctl("silence display"), "OK");
    uint8_t sw[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Three unanswered attempts return 0 and leave the caller's 0xFF bytes as they were.
    EXPECT_EQ(get_display_software_version(sw), 0);
    EXPECT_EQ(sw[0], 0xFF);
    EXPECT_EQ(box_frames(0x0002).size(), 3u);
    ASSERT_EQ(ctl("unsilence display"), "OK");
    ASSERT_EQ(ctl("set display.sw hex:09080706"), "OK");
    // The same query succeeds right after the failure, which shows that the failed one did not
    // keep the request slot occupied.
    EXPECT_EQ(get_display_software_version(sw), 1);
    EXPECT_EQ(sw[0], 0x09);
}

TEST_F(BikeOps, ExtraDataBundlesFillTheirRecords) {
    ASSERT_EQ(ctl("set motor.sn SN-42"), "OK");
    ASSERT_EQ(ctl("set display.branch main"), "OK");
    ASSERT_EQ(ctl("set gd.sw hex:03000102"), "OK");
    mc_info motor;
    // The 0xFF fill shows where a copied answer ends: "SN-42" takes bytes 0 to 4 and byte 5 must
    // stay 0xFF.
    std::memset(&motor, 0xFF, sizeof motor);
    display_info display;
    std::memset(&display, 0xFF, sizeof display);
    uint8_t gd[4];
    EXPECT_EQ(get_extra_motor_info_t(&motor), 1);
    EXPECT_EQ(get_extra_display_info_t(&display), 1);
    EXPECT_EQ(get_extra_gd_info_t(gd), 1);
    EXPECT_EQ(std::memcmp(motor.MotorSerialNumber, "SN-42", 5), 0);
    EXPECT_EQ(motor.MotorSerialNumber[5], 0xFF);
    EXPECT_EQ(std::memcmp(display.Branch, "main", 4), 0);
    EXPECT_EQ(gd[0], 0x03);
    uint8_t mc_bytes[MC_INFO_SIZE];
    mc_info_encode(&motor, mc_bytes);
    EXPECT_EQ(std::memcmp(mc_bytes + 24, "SN-42", 5), 0); /* serial number at offset 24 */
}

TEST_F(BikeOps, BatteryPackCommandsGoToPackOne) {
    EXPECT_EQ(enable_mainpower_out(), 0);
    EXPECT_EQ(set_bms_standby_time(0x1234), 1);
    // Waits for the second command's frame; the 0xf107 frame was sent earlier on the same link, so
    // both are recorded once this one is.
    ASSERT_TRUE(bench().bike.wait_frame(true, 0xf533, 2000));
    // This request carries the display's node as its source, unlike the standby time below, which
    // comes from the box's own node.
    EXPECT_EQ(box_frames(0xf107).back(), frame(NODE_BMS1, NODE_DISPLAY, 0xf107, {2, 0, 0, 0}));
    // The time goes out low byte first: 0x1234 becomes 0x34, 0x12.
    EXPECT_EQ(box_frames(0xf533).back(), frame(NODE_BMS1, NODE_BOX, 0xf533, {0x34, 0x12}));
}

} // namespace
} // namespace links_test
