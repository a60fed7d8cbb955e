/* The GD32 message table: stored values, refusals, answers to the bike's questions and the
 * relays to the other links. */
#include <gtest/gtest.h>

#include <cstring>

#include "cloud/cloud_commands.h"
#include "core/config.h"
#include "links/gd32_table.h"
#include "tests/links/bike_bench.h"

namespace links_test {
namespace {

class Gd32Messages : public ::testing::Test {
protected:
    // The motor, battery and bit records are shared by the whole process, so they are cleared
    // before each test. Several checks rely on the cleared values, such as 0xFF for a state of
    // charge and 0xFFFF for the speed.
    void SetUp() override {
        reset_bench();
        quiet_display();
        clear_mc_info_t();
        clear_battery_info_t();
        clear_Bits_Field8_t();
    }
    // Hands a whole frame straight to the receive handler, bypassing the link and its assembler.
    // Stored values can therefore be read as soon as this returns, while relayed frames still have
    // to be waited for.
    static void feed(const Bytes &f) { dev_GD32_recv_handler(f.data(), int(f.size())); }
};

TEST(Gd32Table, HasAllRowsInOrderWithUniqueIds) {
    auto table = links::gd32_message_table();
    ASSERT_EQ(table.size(), 59u);
    EXPECT_EQ(table.front().id, 0x0001);
    EXPECT_STREQ(table.front().name, "handle_state");
    EXPECT_EQ(table.back().id, 0xf533);
    EXPECT_STREQ(table.back().name, "handle_bms_standby_time");
    // Compares each pair of rows once. With a repeated id, one frame would match two rows and the
    // handler that runs would depend on how the table is searched.
    for (size_t i = 0; i < table.size(); ++i)
        for (size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(table[i].id, table[j].id) << table[i].name;
}

TEST(AppControlFrame, MapsTheDisplayBitsAndRefusesShortFrames) {
    struct Case {
        uint8_t b0, b1, expected;
    } cases[] = {
        {0x0F, 0x00, 0x0F}, /* bits 0-3 as they are */
        {0x20, 0x00, 0x10}, /* bit 5 -> bit 4 */
        {0x00, 0x01, 0x20}, /* byte 1 bit 0 -> bit 5 */
        {0xD0, 0xFE, 0x00}, /* bits 4, 6, 7 and the rest of byte 1 are dropped */
        {0xFF, 0xFF, 0x3F},
    };
    for (auto &c : cases) {
        /* a longer display frame still gives a 14-byte app frame with N = 4 */
        Bytes in = frame(NODE_BOX, NODE_DISPLAY, 0xf105, {c.b0, c.b1, 0x77, 0x77, 0x77, 0x77});
        uint8_t out[14];
        ASSERT_TRUE(links::app_ctrl_frame(in.data(), int(in.size()), out));
        // The app frame keeps the display as its source and has three zero bytes after the mapped
        // one, so none of the 0x77 filler gets through. For FF FF the parts are 0x0F, 0x10 from
        // bit 5 and 0x20 from byte 1, together 0x3F.
        EXPECT_EQ(Bytes(out, out + 14), frame(NODE_APP, NODE_DISPLAY, 0xf103, {c.expected, 0, 0, 0})) << int(c.b0);
    }
    uint8_t out[14];
    Bytes one = frame(NODE_BOX, NODE_DISPLAY, 0xf105, {0x0F});
    // The mapping needs both payload bytes, so one byte is refused even though the first four bits
    // could be taken from it.
    EXPECT_FALSE(links::app_ctrl_frame(one.data(), int(one.size()), out));
}

// The rows share one state and run in order. A refused frame is proved by the earlier value still
// standing, as with the odometer's 0x12345678, and the light bit is still set when the lock bit
// joins it. Moving or removing a row can therefore break the ones after it.
TEST_F(Gd32Messages, StoredValuesTable) {
    struct Case {
        const char *name;
        Bytes frame;
        // Picks the field to compare from a snapshot. The serial number row folds two checks into
        // one result: the 24th character is stored, and the version field still holds its cleared
        // 0xFF. It must therefore come before the row that stores the motor's software version.
        std::function<uint32_t(const BikeSnapshot &)> field;
        // Values arrive low byte first: 80 96 98 00 is 10000000, and divided by 10000 gives 1000.
        // Temperatures are divided by 10 and cut to 8 bits, so 255 gives 25, and 10000 gives 1000,
        // stored as 232. The motor error FE FF must stay 0xFFFE; sign extension would make it
        // 0xFFFFFFFE.
        uint32_t expected;
    } cases[] = {
        {"odo", frame(NODE_BOX, NODE_MOTOR, 0x010d, {0x78, 0x56, 0x34, 0x12}), [](auto &s) { return s.mc.odo; }, 0x12345678},
        {"odo without payload is refused", frame(NODE_BOX, NODE_MOTOR, 0x010d), [](auto &s) { return s.mc.odo; }, 0x12345678},
        {"odo with a short payload is refused", frame(NODE_BOX, NODE_MOTOR, 0x010d, {1, 2}), [](auto &s) { return s.mc.odo; }, 0x12345678},
        {"odo range / 10000", frame(NODE_BOX, NODE_MOTOR, 0x0120, {0x80, 0x96, 0x98, 0x00}), [](auto &s) { return s.mc.odorange; }, 1000},
        {"speed from 0xf106", frame(NODE_BOX, NODE_MOTOR, 0xf106, {0, 0, 0xC0, 0x01, 0, 55}), [](auto &s) { return s.mc.BikeSpeed; }, 7},
        {"cadence from 0xf106", frame(NODE_BOX, NODE_MOTOR, 0xf106, {0, 0, 0xC0, 0x01, 0, 55}), [](auto &s) { return s.mc.Candence; }, 55},
        {"0xf106 to another node is ignored", frame(NODE_DISPLAY, NODE_MOTOR, 0xf106, {0, 0, 0, 0x10, 0, 1}), [](auto &s) { return s.mc.BikeSpeed; }, 7},
        {"motor error zero-extended", frame(NODE_BOX, NODE_MOTOR, 0x1002, {0xFE, 0xFF}), [](auto &s) { return s.mc.ErrorStatus; }, 0xFFFE},
        {"pack 2 error", frame(NODE_BOX, NODE_BMS2, 0x1002, {0x11, 0x00}), [](auto &s) { return s.battery.Battery2ErrorCode; }, 0x11},
        {"temperature 255 -> 25", frame(NODE_BOX, NODE_BMS1, 0xf504, {0xFF, 0x00}), [](auto &s) { return s.battery.BatteryTemperature; }, 25},
        {"temperature low 8 bits", frame(NODE_BOX, NODE_BMS3, 0xf504, {0x10, 0x27}), [](auto &s) { return s.battery.Battery3Temperature; }, 1000 & 0xFF},
        {"pack 3 capacity", frame(NODE_BOX, NODE_BMS3, 0xf508, {0x34, 0x12}), [](auto &s) { return s.battery.Battery3Capacity; }, 0x1234},
        {"pack 2 charging", frame(NODE_BOX, NODE_BMS2, 0xf523, {1}), [](auto &s) { return s.battery.MainBattery2Charging; }, 1},
        {"state of charge enables the pack", frame(NODE_BOX, NODE_BMS2, 0xf507, {77}), [](auto &s) { return s.battery.Battery2Enable; }, 1},
        {"state of charge from no pack is ignored", frame(NODE_BOX, 0x35, 0xf507, {99}), [](auto &s) { return s.battery.BatterySoC; }, 0xFF},
        {"light bit", frame(NODE_BOX, NODE_MOTOR, 0x0119, {0x03}), [](auto &s) { return s.bits; }, BIKE_BIT_LIGHT},
        {"lock bit", frame(NODE_BOX, NODE_MOTOR, 0x011a, {0x01}), [](auto &s) { return s.bits; }, BIKE_BIT_LIGHT | BIKE_BIT_LOCKED},
        {"bike on", frame(NODE_BROADCAST, NODE_DISPLAY, 0xf107, {2, 0, 0, 0}), [](auto &s) { return s.bits; }, 0x0B},
        {"bike off", frame(NODE_BROADCAST, NODE_DISPLAY, 0xf107, {0, 0, 0, 0}), [](auto &s) { return s.bits; }, 0x0A},
        {"serial number cut to 24", frame(NODE_BOX, NODE_MOTOR, 0x0004, Bytes(30, 'S')), [](auto &s) { return s.mc.MotorSerialNumber[23] == 'S' && s.mc.MotorSoftwareVersion[0] == 0xFF; }, 1},
        {"motor software version", frame(NODE_BOX, NODE_MOTOR, 0x0002, {4, 3, 2, 1}), [](auto &s) { return s.mc.MotorSoftwareVersion[0]; }, 4},
        {"display software version is not the motor's", frame(NODE_BOX, NODE_DISPLAY, 0x0002, {9, 9, 9, 9}), [](auto &s) { return s.mc.MotorSoftwareVersion[0]; }, 4},
    };
    for (auto &c : cases) {
        feed(c.frame);
        // A new snapshot is taken after each frame. Switching the bike on gives 0x0B and off gives
        // 0x0A, so bit 0 follows the bike's state and the other bits are kept.
        EXPECT_EQ(c.field(snapshot()), c.expected) << c.name;
    }
}

/* A C caller reads the record handed out at the specified offsets, in the box's (little-endian)
 * byte order: the packed record is byte for byte the encoded one. */
TEST_F(Gd32Messages, ProtocolRecordIsThePacked37ByteLayout) {
    // The frames spread different fields over the three packs with distinct values, so a shifted
    // or swapped field shows up at its offset. The temperature FA 00 is 250, stored as 25.
    for (const Bytes &f : {frame(NODE_BOX, NODE_BMS1, 0xf507, {55}), frame(NODE_BOX, NODE_BMS2, 0x1002, {0x22, 0x11}),
                           frame(NODE_BOX, NODE_BMS2, 0xf505, {0x34, 0x12}), frame(NODE_BOX, NODE_BMS3, 0xf506, {0xCD, 0xAB}),
                           frame(NODE_BOX, NODE_BMS1, 0xf504, {0xFA, 0x00}), frame(NODE_BOX, NODE_BMS3, 0xf508, {0x02, 0x01}),
                           frame(NODE_BOX, NODE_BMS2, 0xf523, {1})})
        feed(f);
    const battery_info *rec = battery_info_get_protocol();
    ASSERT_EQ(sizeof *rec, 37u);
    uint8_t raw[BATTERY_INFO_SIZE], encoded[BATTERY_INFO_SIZE];
    // Copies the record's memory as it lies, to compare with the encoder's output. Any padding or
    // a different field order would make the two differ.
    std::memcpy(raw, rec, sizeof raw);
    battery_info_encode(rec, encoded);
    EXPECT_EQ(0, std::memcmp(raw, encoded, sizeof raw));
    struct Field {
        size_t offset;
        Bytes bytes;
    } fields[] = {
        {1, {1}},           /* pack 1 enabled */
        {6, {0x22, 0x11}},  /* pack 2 error code */
        {10, {55}},         /* pack 1 state of charge */
        {15, {0x34, 0x12}}, /* pack 2 voltage */
        {23, {0xCD, 0xAB}}, /* pack 3 current */
        {25, {25}},         /* pack 1 temperature */
        {32, {0x02, 0x01}}, /* pack 3 capacity */
        {35, {1}},          /* pack 2 charging */
    };
    // Two-byte fields must lie low byte first: the pack 3 capacity 0x0102 is found as 02 at offset
    // 32 and 01 at 33.
    for (const Field &f : fields)
        EXPECT_EQ(Bytes(raw + f.offset, raw + f.offset + f.bytes.size()), f.bytes) << "offset " << f.offset;
}

TEST_F(Gd32Messages, UpdateModeRefusesGatedRows) {
    // The mode must be on before the frames are fed, because the gate is applied while each one is
    // handled. It is switched off again before the checks so that later tests don't inherit it.
    set_ota_mode(1);
    feed(frame(NODE_BOX, NODE_MOTOR, 0x011a, {1}));
    feed(frame(NODE_BOX, NODE_MOTOR, 0xf106, {0, 0, 0xC0, 0x01, 0, 5}));
    feed(frame(NODE_BOX, NODE_BMS1, 0xf507, {42})); /* battery rows are not gated */
    set_ota_mode(0);
    BikeSnapshot s = snapshot();
    EXPECT_EQ(s.bits & BIKE_BIT_LOCKED, 0);
    // 0xFFFF is the cleared value; had the frame been accepted, the raw 0x01C0 would have been
    // stored as 7, as in the table of stored values.
    EXPECT_EQ(s.mc.BikeSpeed, 0xFFFF);
    EXPECT_EQ(s.battery.BatterySoC, 42);
}

TEST_F(Gd32Messages, FramesShorterThanTheirLengthFieldAreRefused) {
    Bytes f = frame(NODE_BOX, NODE_BMS1, 0xf507, {50});
    // Id, source and the one payload byte are all good, so the length is the sole reason to
    // refuse: 40 payload bytes would need 50 bytes in all. The state of charge keeps its cleared
    // 0xFF.
    f[FRAME_OFF_LEN] = 40; /* claims 40 payload bytes in an 11-byte frame */
    feed(f);
    EXPECT_EQ(snapshot().battery.BatterySoC, 0xFF);
}

/* The bike asks the box; the answer comes back on the GD32 link, addresses swapped. */
TEST_F(Gd32Messages, AnswersToTheBikesQuestions) {
    // Known starting modes make the later answers meaningful: test mode is off, so the 1 in the
    // query row must come from the row before it.
    set_TestMode(0);
    set_working_mode(10);
    struct Case {
        const char *name;
        uint16_t id;
        Bytes payload;
        // The test mode rows depend on their order: 5 is echoed as sent but stored as 1, which the
        // query then reports. The working mode query expects the value read when this array is
        // built, before a frame is sent, and writing zero is answered with 2.
        Bytes answer;
    } cases[] = {
        {"box version", 0xf418, {}, {1, 2, 3, 6}},
        {"model", 0xf41b, {}, {'N', 'B', 'o', 'x', '2', '0'}},
        {"test mode on", 0xf41d, {5}, {5, 0}},
        {"test mode query", 0xf41d, {}, {1, 0}},
        {"boot message, no update", 0x0007, {}, {1, 0}},
        {"working mode query", 0xf401, {}, {uint8_t(get_workingMode()), 0}},
        {"working mode zero", 0xf401, {0}, {2, 0}},
    };
    for (auto &c : cases) {
        // Answers to earlier rows are dropped, so the wait below can't end on a stale frame.
        bench().bike.clear_frames();
        // The simulated bike sends the question, so it passes through the real receive path and
        // the answer through the real send path. The id is written in decimal here, and a payload
        // is added in hex when there is one.
        std::string line = "frame 0x06 gd32 " + std::to_string(c.id);
        if (!c.payload.empty()) line += " " + sim::to_hex(c.payload.data(), c.payload.size());
        ASSERT_EQ(ctl(line), "OK") << c.name;
        ASSERT_TRUE(bench().bike.wait_frame(true, c.id, 2000)) << c.name;
        EXPECT_EQ(box_frames(c.id).back(), frame(NODE_GD32, NODE_BOX, c.id, c.answer)) << c.name;
    }
    EXPECT_EQ(get_TestMode(), 1);
    // The same boot message now gets 0 in place of 1, since an update is running. The mode stays
    // on until the answer has been seen, because the frame may be handled after ctl has returned.
    set_ota_mode(1);
    bench().bike.clear_frames();
    ASSERT_EQ(ctl("frame 0x06 gd32 7"), "OK");
    ASSERT_TRUE(bench().bike.wait_frame(true, 0x0007, 2000));
    set_ota_mode(0);
    EXPECT_EQ(box_frames(0x0007).back(), frame(NODE_GD32, NODE_BOX, 0x0007, {0, 0}));
}

TEST_F(Gd32Messages, RelaysToTheBleChipTheGd32AndTheDealerLink) {
    /* queries for the BLE chip keep the asker's source */
    feed(frame(NODE_BOX, NODE_DISPLAY, 0xf413));
    feed(frame(NODE_BOX, NODE_DISPLAY, 0xf403, {1, 0}));
    feed(frame(NODE_BOX, NODE_DISPLAY, 0xf41a, {7})); /* too short for the pair: refused */
    /* a GD32 query from the display goes on to the GD32; an answer for another node is re-sent from the box */
    feed(frame(NODE_BOX, NODE_DISPLAY, 0xf40d));
    // This answer comes from the GD32 and is meant for the display. The box passes it on with the
    // same payload but puts itself in as the source.
    feed(frame(NODE_DISPLAY, NODE_GD32, 0xf40e, {1, 2, 3, 4}));
    /* the factory CAN test answer goes to the dealer link, addresses swapped */
    feed(frame(NODE_BOX, NODE_GD32, 0xf425, {0x5A, 0xA5}));
    // One byte is too short for the test answer, so this frame must leave no trace on the dealer
    // link.
    feed(frame(NODE_BOX, NODE_GD32, 0xf425, {0x5A}));

    sim::BleChip &ble = bench().ble;
    // The chip receives on its own time, so the test polls until both accepted queries are there
    // before it indexes the list.
    ASSERT_TRUE(eventually([&] { return ble.frames().size() >= 2; }));
    EXPECT_EQ(ble.frames()[0], frame(NODE_BLE, NODE_DISPLAY, 0xf413));
    EXPECT_EQ(ble.frames()[1], frame(NODE_BLE, NODE_DISPLAY, 0xf403, {1, 0}));
    EXPECT_TRUE(frames_with_id(ble.frames(), 0xf41a).empty());

    ASSERT_TRUE(bench().bike.wait_frame(true, 0xf40e, 2000));
    // The query was fed before the answer for the display, so once 0xf40e has been seen on the bus
    // the earlier write can be read without another wait.
    EXPECT_EQ(box_frames(0xf40d).front(), frame(NODE_GD32, NODE_DISPLAY, 0xf40d));
    EXPECT_EQ(box_frames(0xf40e).back(), frame(NODE_DISPLAY, NODE_BOX, 0xf40e, {1, 2, 3, 4}));

    sim::FactoryTester &dealer = bench().dealer;
    ASSERT_TRUE(eventually([&] { return !dealer.frames().empty(); }));
    // Gives a wrongly relayed second frame time to arrive; without the pause, the count of one
    // could pass simply because it was read too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(dealer.frames().size(), 1u);
    // The frame came in from the GD32 to the box and leaves with the two addresses exchanged,
    // payload unchanged.
    EXPECT_EQ(dealer.frames()[0], frame(NODE_GD32, NODE_BOX, 0xf425, {0x5A, 0xA5}));
}

} // namespace
} // namespace links_test
