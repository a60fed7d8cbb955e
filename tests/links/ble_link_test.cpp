/* The BLE/MCU link's messages over the pseudo-terminal, against the simulated BLE chip and
 * phone app: answers reach the app in "AT>" packages, the app's frames reach the bike (or the
 * dealer link in factory mode), the chip's record fills from its answers, and every handler
 * refuses frames it cannot read whole. */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "cloud/cloud_commands.h"
#include "core/config.h"
#include "core/entry.h"
#include "links/ble_link.h"
#include "links/dealer_link.h"
#include "links/link_api.h"
#include "links/ble_rows.h"
#include "platform/host/os/iot_os.h"
#include "support/child_process.h"
#include "tests/links/bike_bench.h"

namespace links_test {
namespace {

class BleLink : public ::testing::Test {
protected:
    void SetUp() override {
        reset_bench();
        set_factory_mode(0);
        opencpu_bluetooth_recv_register(dev_bluetooth_recv_handler);
    }
    void TearDown() override {
        opencpu_bluetooth_recv_register(nullptr);
        set_factory_mode(0);
    }
    sim::BleChip &chip() { return bench().ble; }
    sim::PhoneApp &app() { return bench().app; }
    std::optional<Bytes> ask(uint8_t dst, uint16_t id, const Bytes &payload = {}, uint16_t answer_id = 0, int ms = 4500) {
        return app().request(frame(dst, NODE_APP, id, payload), answer_id ? answer_id : id, ms);
    }
    static Bytes payload_of(const Bytes &f) { return Bytes(f.begin() + FRAME_OFF_PAYLOAD, f.end() - 3); }
};

TEST_F(BleLink, TableHasItsRowsInOrder) {
    const uint16_t expected[] = {0xf403, 0xf401, 0xf400, 0xf41b, 0xf41d, 0xf42e, 0xf417, 0xf418, 0xf408, 0xf419, 0xf40b,
                                 0xf409, 0xf40a, 0xf40c, 0xf413, 0xf414, 0xf416, 0xf40d, 0xf402, 0xf404, 0xf41a, 0xf415};
    auto table = links::ble_message_table();
    ASSERT_EQ(table.size(), std::size(expected));
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].id, expected[i]) << i;
}

TEST_F(BleLink, AppQuestionsAreAnsweredInAtPackages) {
    /* the mode commands write the settings file, relative to the root */
    char cwd[512];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(iot_root()), 0);
    ASSERT_EQ(init_iotconfig(), 1);
    set_working_mode(0);
    struct Case {
        const char *what;
        uint16_t id;
        Bytes payload, answer;
    } cases[] = {
        {"box version", 0xf418, {}, {1, 2, 3, 6}},
        {"model", 0xf41b, {}, {'N', 'B', 'o', 'x', '2', '0'}},
        {"LTE status: one byte on this link", 0xf419, {}, {0}},
        {"position: signed, zero without a fix", 0xf40a, {}, Bytes(8, 0)},
        {"accelerometer on 0xf40c", 0xf40c, {}, Bytes(12, 0)},
        {"test mode set outside working mode", 0xf41d, {1}, {1, 0}},
        {"test mode read", 0xf41d, {}, {1, 0}},
        {"working mode set", 0xf401, {5}, {5, 0}},
        {"working mode stored as 1", 0xf401, {}, {1, 0}},
        {"test mode refused in working mode 1", 0xf41d, {0}, {0, 0}},
        {"main-battery status from the app", 0xf404, {3}, {3, 0}},
    };
    for (const Case &c : cases) {
        chip().clear();
        auto a = ask(NODE_BOX, c.id, c.payload);
        ASSERT_TRUE(a) << c.what;
        EXPECT_EQ(*a, frame(NODE_APP, NODE_BOX, c.id, c.answer)) << c.what;
        /* the package: "AT>" 00 05 L frame 0D 0A */
        ASSERT_TRUE(chip().wait_record(sim::ChipItem::package, -1, 1000)) << c.what;
        auto recs = chip().records();
        ASSERT_FALSE(recs.empty()) << c.what;
        const sim::ChipRecord &p = recs.back();
        EXPECT_EQ(p.kind, sim::ChipItem::package) << c.what;
        EXPECT_EQ(p.bytes.size(), a->size() + 8) << c.what;
        EXPECT_EQ(Bytes(p.bytes.begin(), p.bytes.begin() + 6), (Bytes{'A', 'T', '>', 0, 5, uint8_t(a->size())})) << c.what;
    }
    EXPECT_EQ(get_iot_battery_info().main_battery_status, 3);
    set_working_mode(0);
    set_TestMode(1);
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(BleLink, MissingIdentitiesGetNoAnswerAndUnknownIdsAreDropped) {
    /* no modem on this bench: IMEI and ICCID are missing (each read gives up after its AT
     * time-outs) */
    for (uint16_t id : {0xf400, 0xf408, 0x1234}) {
        ASSERT_TRUE(app().send(frame(NODE_BOX, NODE_APP, id)));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    /* the handler has been through all three when the next question is answered */
    auto a = ask(NODE_BOX, 0xf418, {}, 0, 20000);
    ASSERT_TRUE(a);
    auto got = app().received();
    ASSERT_EQ(got.size(), 1u) << "nothing but the version answer";
}

TEST_F(BleLink, AppControlFrameLocksTheMotorAndTheAnswerReturnsToTheApp) {
    ASSERT_EQ(ctl("set bike.locked 0"), "OK");
    auto a = ask(NODE_DISPLAY, 0xf103, {0x01, 0x00});
    ASSERT_TRUE(bench().bike.wait_frame(true, 0xf105, 2000));
    EXPECT_EQ(box_frames(0xf105).back(), frame(NODE_MOTOR, NODE_BOX, 0xf105, {0x01, 0x00}));
    EXPECT_EQ(bench().bike.num("bike.locked"), 1u);
    ASSERT_TRUE(a) << "the motor's 0xf105 answer comes back to the app as 0xf103";
    EXPECT_EQ(links::frame_dst(a->data()), NODE_APP);
    EXPECT_EQ(payload_of(*a)[0] & 1, 1);

    /* the status frame is converted too; other frames pass unchanged */
    app().send(frame(NODE_DISPLAY, NODE_APP, 0xf104, {7}));
    ASSERT_TRUE(bench().bike.wait_frame(true, 0xf106, 2000));
    EXPECT_EQ(box_frames(0xf106).back(), frame(NODE_MOTOR, NODE_BOX, 0xf106, {7}));
    app().send(frame(NODE_MOTOR, NODE_APP, 0x0119, {1, 0}));
    ASSERT_TRUE(bench().bike.wait_frame(true, 0x0119, 2000));
    EXPECT_EQ(box_frames(0x0119).back(), frame(NODE_MOTOR, NODE_APP, 0x0119, {1, 0}));
    /* the motor's answer, addressed to the app, comes back in a package */
    EXPECT_TRUE(eventually([&] { return !frames_with_id(app().received(), 0x0119).empty(); }));
}

TEST_F(BleLink, ChipAnswersForTheAppAreResourcedAndTheVoltageSwapped) {
    ASSERT_EQ(chip().control_line("set voltage 0x1234"), "OK");
    auto a = ask(NODE_BOX, 0xf402);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, frame(NODE_APP, NODE_BOX, 0xf402, {0x34, 0x12}));
    EXPECT_EQ(chip().frames().back(), frame(NODE_BLE, NODE_APP, 0xf402)) << "the query went on to the chip";
    ASSERT_EQ(chip().control_line("set mac hex:010203040506"), "OK");
    a = ask(NODE_BOX, 0xf414);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, frame(NODE_APP, NODE_BOX, 0xf414, {1, 2, 3, 4, 5, 6}));
}

TEST_F(BleLink, FactoryModeSendsTheAppsBikeFramesToTheDealerLink) {
    set_factory_mode(1);
    sim::FactoryTester &dealer = bench().dealer;
    for (int i = 0; i < 3 && dealer.frames().empty(); ++i) { /* a frame crossing a box write is lost */
        app().send(frame(NODE_MOTOR, NODE_APP, 0x0119, {1, 0}));
        eventually([&] { return !dealer.frames().empty(); }, 700);
    }
    ASSERT_FALSE(dealer.frames().empty());
    EXPECT_EQ(dealer.frames()[0], frame(NODE_MOTOR, NODE_BOX, 0x0119, {1, 0}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(box_frames(0x0119).empty()) << "nothing on the GD32 link";
}

TEST_F(BleLink, BikeFramesForTheAppAreWrappedUnlessTheyComeFromTheBox) {
    ASSERT_EQ(ctl("frame 0x04 0x06 0x0119 0100"), "OK"); /* from the box: not echoed */
    ASSERT_EQ(ctl("frame 0x04 gd32 0xf40d 01020304"), "OK");
    ASSERT_EQ(ctl("frame 0x04 motor 0x010d 0A000000"), "OK");
    ASSERT_TRUE(eventually([&] { return app().received().size() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto got = app().received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], frame(NODE_APP, NODE_BOX, 0xf40d, {1, 2, 3, 4})) << "GD32 version re-sourced";
    EXPECT_EQ(got[1], frame(NODE_APP, NODE_MOTOR, 0x010d, {0x0A, 0, 0, 0})) << "others unchanged";
}

/* Frames straight into the callback: each handler reads only the bytes it received. */
TEST_F(BleLink, ShortFramesAreRefusedAndNothingIsWrittenPast) {
    links::ble_record_store_voltage(1111);
    Bytes one = frame(NODE_BOX, NODE_BLE, 0xf402, {0x55});
    EXPECT_EQ(links::handle_battery_voltage(one.data(), int(one.size())), -1) << "the voltage needs two bytes";
    Bytes for_app = frame(NODE_APP, NODE_BLE, 0xf402, {0x55});
    dev_bluetooth_recv_handler(for_app.data(), int(for_app.size()));
    Bytes lying = frame(NODE_BOX, NODE_BLE, 0xf402, {0x12, 0x34});
    lying[FRAME_OFF_LEN] = 40; /* claims more than it holds */
    EXPECT_EQ(links::handle_battery_voltage(lying.data(), int(lying.size())), -1);
    Bytes status = frame(NODE_BOX, NODE_BLE, 0xf404);
    EXPECT_EQ(links::handle_main_battery_status(status.data(), int(status.size())), -1);
    EXPECT_EQ(get_iot_battery_info().pack_voltage, 1111);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(app().received().empty());

    uint8_t big[300] = {};
    Bytes f = frame(NODE_APP, NODE_BOX, 0x0001, Bytes(237, 0xAB)); /* 247 bytes: the largest package */
    EXPECT_EQ(post_BlePackageProtocol(f.data(), int(f.size())), 0);
    EXPECT_EQ(post_BlePackageProtocol(big, 248), -1);
    EXPECT_TRUE(chip().wait_record(sim::ChipItem::package, -1, 2000));
    EXPECT_EQ(chip().records().back().bytes.size(), 255u);
}

TEST_F(BleLink, PollingFillsTheChipRecordAndPausesInFactoryMode) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); /* earlier traffic has landed */
    chip().clear();
    /* 5 s become 500 ms: the chip answers each poll well within one period, even on a loaded
     * machine */
    static const IotClockSeam kShortSleep{nullptr, nullptr, [](uint32_t) { usleep(500 * 1000); }};
    iot_clock_set_seam(&kShortSleep);
    ASSERT_EQ(chip().control_line("set voltage 3650"), "OK");
    ASSERT_EQ(chip().control_line("set status 1"), "OK");
    links::ble_record_store_voltage(0);
    links::ble_record_store_status(0);
    communication_with_ble(nullptr);
    EXPECT_TRUE(eventually([] { return get_iot_battery_info().pack_voltage == 3650; }, 6000));
    EXPECT_TRUE(eventually([] { return get_iot_battery_info().main_battery_status == 1; }, 6000));
    auto polls = chip().frames();
    ASSERT_EQ(polls.size(), 2u);
    EXPECT_EQ(polls[0], frame(NODE_BLE, NODE_BOX, 0xf402));
    EXPECT_EQ(polls[1], frame(NODE_BLE, NODE_BOX, 0xf404));

    chip().clear();
    set_factory_mode(1);
    communication_with_ble(nullptr);
    set_factory_mode(2); /* only 1 is factory mode */
    communication_with_ble(nullptr);
    iot_clock_set_seam(nullptr);
    EXPECT_TRUE(eventually([&] { return chip().frames().size() == 2; }));
}

TEST_F(BleLink, InitClearsTheAppReadyFlag) {
    app_init_success();
    ASSERT_EQ(get_app_init_success(), 1);
    EXPECT_EQ(init_mcu_usart(), 1);
    EXPECT_EQ(get_app_init_success(), 0);
    ble_read_thread_destroy();
}

} // namespace
} // namespace links_test
