/* The factory test on the dealer link, through the simulated tester: entering needs the app
 * ready, the flag takes the byte as sent, queries for the GD32 and the BLE chip come back from
 * the box in factory mode, the LED tests write their files, and failed readings stay silent. */
#include <gtest/gtest.h>

#include <fstream>

#include "core/entry.h"
#include "links/ble_link.h"
#include "links/dealer_link.h"
#include "links/factory_rows.h"
#include "links/link_api.h"
#include "platform/host/os/iot_os.h"
#include "tests/links/bike_bench.h"

namespace links_test {
namespace {

// Checks the box's factory messages from the tester's side: requests enter on the dealer link, and
// the answer frame, the stored mode, the LED files or the frames passed on to the GD32 and BLE
// simulators show what the box did. Where a return code matters, handlers are called directly
// instead. The factory mode and the bluetooth callback outlive a test, so set-up and tear-down
// both set them. The app is marked ready beforehand because entering factory mode is refused
// without it, and the callback lets the chip's answers find their way back to the tester.
class Factory : public ::testing::Test {
protected:
    void SetUp() override {
        reset_bench();
        set_factory_mode(0);
        app_init_success();
        opencpu_bluetooth_recv_register(dev_bluetooth_recv_handler);
    }
    void TearDown() override {
        opencpu_bluetooth_recv_register(nullptr);
        set_factory_mode(0);
    }
    sim::FactoryTester &tester() { return bench().dealer; }
    /* Three tries, as the tester makes them: a frame that crosses one of the box's writes is
     * lost (the box discards unread input when it writes). */
    std::optional<Bytes> ask(uint16_t id, const Bytes &payload = {}, int ms = 2000) {
        return tester().exchange(id, payload, ms, 3);
    }
    // Cuts off the head and the 3 bytes that close a frame. A 12-byte answer starts its payload at
    // byte 7 and so yields 2 bytes; the frame must have at least the 10 bytes of an empty one, or
    // the range runs backwards.
    static Bytes payload_of(const Bytes &f) { return Bytes(f.begin() + FRAME_OFF_PAYLOAD, f.end() - 3); }
    // A missing file yields an empty string, so a comparison with "0" or "1" fails normally
    // instead of stopping the run.
    static std::string led(const char *name) {
        std::ifstream f(std::string(iot_root()) + "/sys/bus/platform/drivers/ledctrl/" + name);
        std::string v;
        std::getline(f, v);
        return v;
    }
};

TEST_F(Factory, TableHasItsRowsInOrder) {
    // Rows are compared by position, so adding, removing or moving one in the table needs the same
    // change here.
    const uint16_t expected[] = {0xf41f, 0xf418, 0xf40d, 0x0003, 0xf413, 0xf417, 0xf400, 0xf421, 0xf422, 0xf423,
                                 0xf414, 0xf416, 0xf415, 0xf403, 0xf40a, 0xf420, 0xf409, 0xf408, 0xf40b, 0xf419,
                                 0xf40c, 0xf424, 0xf41a, 0xf402, 0xf425, 0xf426, 0xf427, 0xf41b, 0x0007};
    auto table = links::factory_message_table();
    // A fatal check, because the loop below indexes the expected ids by the table's size.
    ASSERT_EQ(table.size(), std::size(expected));
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].id, expected[i]) << i;
}

TEST_F(Factory, EnteringNeedsTheAppReadyAndKeepsTheByteAsSent) {
    clear_app_init_success();
    // One try is enough where silence is the expected result; repeats would only lengthen the
    // test.
    EXPECT_FALSE(tester().exchange(0xf41f, {1}, 500, 1));
    EXPECT_EQ(get_factory_mode(), 0);
    app_init_success();
    auto a = ask(0xf41f, {2});
    ASSERT_TRUE(a);
    // The answer echoes the byte and adds a 0, with the addresses turned round: from the box to
    // the tester.
    EXPECT_EQ(*a, frame(sim::kTesterNode, NODE_BOX, 0xf41f, {2, 0}));
    EXPECT_EQ(get_factory_mode(), 2) << "stored as received; readers take only 1 as factory mode";
    a = ask(0xf41f, {1});
    ASSERT_TRUE(a);
    EXPECT_EQ(get_factory_mode(), 1);
    a = ask(0xf41f, {0});
    ASSERT_TRUE(a);
    EXPECT_EQ(payload_of(*a), (Bytes{0, 0}));
    EXPECT_EQ(get_factory_mode(), 0);
    Bytes empty = frame(NODE_BOX, sim::kTesterNode, 0xf41f);
    // Called directly, since over the link a refusal would look like any other silence.
    EXPECT_EQ(links::start_factory_mode(empty.data(), int(empty.size())), -1) << "no payload byte to take";
}

TEST_F(Factory, BoxAnswersAndSilentReadings) {
    // An answer of nullopt means the box must stay silent, which differs from an answer with an
    // empty payload. The mode remains 0 throughout, as no row sends 0xf41f, so these results do
    // not depend on factory mode.
    struct Case {
        const char *what;
        uint16_t id;
        Bytes payload;
        std::optional<Bytes> answer;
    } cases[] = {
        {"box version", 0xf418, {}, Bytes{1, 2, 3, 6}},
        {"model", 0xf41b, {}, Bytes{'N', 'B', 'o', 'x', '2', '0'}},
        {"model with payload: nothing", 0xf41b, {1}, std::nullopt},
        {"self-test bytes at 0: LTE calibration", 0xf421, {}, std::nullopt},
        {"PCBA test 1", 0xf422, {}, std::nullopt},
        {"PCBA test 2", 0xf423, {}, std::nullopt},
        {"no position without a fix", 0xf40a, {}, std::nullopt},
        {"satellites over the threshold", 0xf420, {25}, Bytes{0, 0}},
        {"gyroscope", 0xf40c, {}, Bytes(12, 0)},
        {"network LED echo", 0xf426, {1, 0}, Bytes{1, 0}},
        {"GNSS LED echo", 0xf427, {1, 0}, Bytes{1, 0}},
    };
    // The file starts with a value the LED test does not leave behind, so the "0" read at the end
    // must have been written by the box.
    std::ofstream(std::string(iot_root()) + "/sys/bus/platform/drivers/ledctrl/gps_led") << "x";
    for (const Case &c : cases) {
        auto a = c.answer ? ask(c.id, c.payload) : tester().exchange(c.id, c.payload, 300, 1);
        // Fatal, so that below an answer from the box implies an expected one and c.answer can be
        // dereferenced.
        ASSERT_EQ(a.has_value(), c.answer.has_value()) << c.what;
        if (a) {
            EXPECT_EQ(*a, frame(sim::kTesterNode, NODE_BOX, c.id, *c.answer)) << c.what;
        }
    }
    EXPECT_EQ(led("net_led"), "1");
    EXPECT_EQ(led("gps_led"), "0") << "blinked and back off";
}

TEST_F(Factory, QueriesForTheGd32AndTheChipReturnFromTheBox) {
    // The mode has to be 1 before the queries: the answers from the GD32 and the chip are expected
    // back at the tester in factory mode.
    ASSERT_TRUE(ask(0xf41f, {1}));
    ASSERT_EQ(ctl("set gd.sw hex:01020304"), "OK");
    auto a = ask(0xf40d);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, frame(sim::kTesterNode, NODE_BOX, 0xf40d, {1, 2, 3, 4}));
    // The first frame is the one to compare, as a repeated try may have added more. Because the
    // tester stays the source, the GD32's answer is addressed to the tester and not to the box.
    EXPECT_EQ(box_frames(0xf40d).front(), frame(NODE_GD32, sim::kTesterNode, 0xf40d)) << "the tester's source kept";

    ASSERT_EQ(bench().ble.control_line("set version hex:05060708"), "OK");
    a = ask(0xf413);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, frame(sim::kTesterNode, NODE_BOX, 0xf413, {5, 6, 7, 8}));
    EXPECT_EQ(bench().ble.frames().back(), frame(NODE_BLE, sim::kTesterNode, 0xf413));

    a = ask(0xf425, {1, 0});
    ASSERT_TRUE(a) << "the CAN test goes to the GD32 and its answer back, addresses swapped";
    EXPECT_EQ(payload_of(*a), (Bytes{1, 0}));

    /* 0xf403 with a payload: the two bytes to the chip in a 12-byte frame */
    bench().ble.clear();
    tester().inject(frame(NODE_BOX, sim::kTesterNode, 0xf403, {0, 0}));
    // The chip's list was emptied just before, so the earlier 0xf413 query cannot end this wait.
    ASSERT_TRUE(eventually([&] { return !bench().ble.frames().empty(); }));
    EXPECT_EQ(bench().ble.frames().back(), frame(NODE_BLE, sim::kTesterNode, 0xf403, {0, 0}));
}

TEST_F(Factory, ShortFramesAreRefused) {
    using Handler = int (*)(const uint8_t *, int);
    struct Case {
        const char *what;
        Handler h;
        uint16_t id;
        Bytes payload;
    } cases[] = {
        {"satellite count without a threshold", links::satellites_count, 0xf420, {}},
        {"LED test with one byte", links::net_led_test, 0xf426, {1}},
        {"pair to the chip with one byte", links::acc_io_status, 0xf403, {1}},
    };
    for (const Case &c : cases) {
        // Intact frames whose payload is one byte short of what the handler needs.
        Bytes f = frame(NODE_BOX, sim::kTesterNode, c.id, c.payload);
        EXPECT_EQ(c.h(f.data(), int(f.size())), -1) << c.what;
        Bytes lying = frame(NODE_BOX, sim::kTesterNode, c.id, {1, 0});
        // The two payload bytes would be enough for all three handlers, so only the length is
        // wrong. Believing 50 would mean reading up to byte 57 of a 12-byte frame.
        lying[FRAME_OFF_LEN] = 50;
        EXPECT_EQ(c.h(lying.data(), int(lying.size())), -1) << c.what << ": longer length field than frame";
    }
}

} // namespace
} // namespace links_test
