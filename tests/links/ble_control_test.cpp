/* The BLE chip's controls and the app's server-address command: caret frames arrive whole and
 * act on the simulated chip, the BT message queue hands at most four messages to the host, and
 * a server-address change is stored and restarts the box only when it parses. */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/companion.h"
#include "core/config.h"
#include "core/launcher_iface.h"
#include "links/ble_link.h"
#include "links/ble_rows.h"
#include "links/bike_ops.h"
#include "links/link_api.h"
#include "platform/host/os/iot_os.h"
#include "support/child_process.h"
#include "tests/links/bike_bench.h"

namespace links_test {
namespace {

// Exercises the BLE chip's control frames, the queue that passes BT messages to the host, and the
// command that changes the server address. The fixture registers the box's BLE receive handler
// after the bench reset and removes it at the end, so the box handles chip and app frames only
// while a test runs. Control calls are judged by the chip's records and the phone's connection.
// The address tests also work inside the sandbox root, because the settings file is found relative
// to the current directory.
class BleControl : public ::testing::Test {
protected:
    void SetUp() override {
        reset_bench();
        opencpu_bluetooth_recv_register(dev_bluetooth_recv_handler);
    }
    void TearDown() override { opencpu_bluetooth_recv_register(nullptr); }
    sim::BleChip &chip() { return bench().ble; }
    sim::PhoneApp &app() { return bench().app; }
};

TEST_F(BleControl, CaretFramesReachTheChipWholeAndActOnIt) {
    // The chip is shared by the whole binary, so the restart is checked as a difference from this
    // count.
    const uint32_t reboots = chip().reboots();
    const uint8_t data[] = {0x02, 0x5E, 0x41, 0x03}; /* bytes that start the other framings */
    EXPECT_EQ(sent2bt(data, sizeof data), 1);
    get_bt_mac_info_cmd();
    disconnect_bt_device();
    // The disconnect is the last of the three frames sent so far, so once it is recorded the chip
    // has acted on the link up to that point.
    ASSERT_TRUE(chip().wait_record(sim::ChipItem::caret, CARET_CMD_DISCONNECT, 2000));
    EXPECT_FALSE(app().connected());
    // Reconnects so that the disconnected state checked at the end can only come from the restart.
    ASSERT_EQ(app().control_line("connect"), "OK");
    reboot_bt_device();
    ASSERT_TRUE(chip().wait_record(sim::ChipItem::caret, CARET_CMD_REBOOT, 2000));

    std::vector<Bytes> carets;
    for (const sim::ChipRecord &r : chip().records()) {
        EXPECT_EQ(r.kind, sim::ChipItem::caret);
        carets.push_back(r.bytes);
    }
    // One frame each for the data, the MAC query, the disconnect and the restart, in the order of
    // the calls.
    ASSERT_EQ(carets.size(), 4u);
    ASSERT_EQ(carets[0].size(), sizeof data + CARET_OVERHEAD);
    // Four bytes precede the data and two follow it, so the 4 data bytes travel in a 10-byte
    // frame. They must arrive unchanged although 0x02, 0x5E and 0x41 could be taken for frame
    // starts.
    EXPECT_EQ(Bytes(carets[0].begin() + 4, carets[0].end() - 2), Bytes(data, data + sizeof data));
    EXPECT_EQ(carets[1].size(), 13u);
    EXPECT_EQ(carets[1][3], CARET_CMD_MAC);
    EXPECT_EQ(chip().reboots(), reboots + 1);
    // Only the data frame is passed on to the phone; the other three are for the chip itself.
    ASSERT_EQ(app().forwarded().size(), 1u);
    EXPECT_EQ(app().forwarded()[0], Bytes(data, data + sizeof data));
    EXPECT_FALSE(app().connected()) << "a chip restart drops the phone";
    ASSERT_EQ(app().control_line("connect"), "OK");
}

TEST_F(BleControl, BoxAsksTheChipForItsVersionThroughTheRequestSlot) {
    ASSERT_EQ(chip().control_line("set version hex:0A0B0C0D"), "OK");
    uint8_t version[4] = {};
    ASSERT_EQ(get_ble_software_version(version), 1);
    EXPECT_EQ(Bytes(version, version + 4), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
    ASSERT_EQ(chip().control_line("silence on"), "OK");
    EXPECT_EQ(ping_ble_status(), 0) << "a silent chip: three unanswered attempts";
    // Has to be undone here, since reset_bench() sends the chip no such line.
    ASSERT_EQ(chip().control_line("silence off"), "OK");
}

std::mutex g_bt_mu;
std::vector<Bytes> g_bt_msgs;
// Copies the bytes under the lock, because the queue's buffer is free for another message once it
// has been handled.
void record_bt(const void *msg, int len) {
    std::lock_guard<std::mutex> lk(g_bt_mu);
    g_bt_msgs.emplace_back(static_cast<const uint8_t *>(msg), static_cast<const uint8_t *>(msg) + len);
}

TEST_F(BleControl, BtQueueHoldsFourMessagesOfAtMost47Bytes) {
    const iot_cb_pair cbs{record_bt, nullptr};
    init_cb(&cbs);
    Bytes long_msg(60, 0x33);
    bt_msg_arrived_handle(long_msg.data(), int(long_msg.size()));
    // With the long message already queued these make five arrivals for four buffers, so the queue
    // ends up with the long message, 1, 2 and 3, and 4 is dropped.
    for (uint8_t i = 1; i <= 4; ++i) bt_msg_arrived_handle(&i, 1); /* the last one finds no free buffer */
    int handled = 0;
    while (links::bt_worker_pass(0)) ++handled;
    EXPECT_EQ(handled, 4);
    {
        std::lock_guard<std::mutex> lk(g_bt_mu);
        ASSERT_EQ(g_bt_msgs.size(), 4u);
        // The 60-byte message is cut to 47 bytes and not refused.
        EXPECT_EQ(g_bt_msgs[0], Bytes(47, 0x33));
        EXPECT_EQ(g_bt_msgs[3], Bytes{3});
    }
    /* the buffers are free again */
    uint8_t five = 5;
    bt_msg_arrived_handle(&five, 1);
    // A pass returns true when it handled a message, so this shows that a buffer could be taken
    // again after the queue was full.
    EXPECT_TRUE(links::bt_worker_pass(0));
    const iot_cb_pair none{nullptr, nullptr};
    // Detaches record_bt so that later messages do not reach this test's list.
    init_cb(&none);
}

/* The server-address command, with the settings file under the root. */
class ServerAddress : public BleControl {
protected:
    void SetUp() override {
        BleControl::SetUp();
        ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
        // Must come before init_iotconfig(), or the settings would be looked up in the directory
        // the tests were started from.
        ASSERT_EQ(chdir(iot_root()), 0);
        ASSERT_EQ(init_iotconfig(), 1);
        // Active and official addresses start out different, so a test can tell which of the two a
        // request has changed.
        ASSERT_EQ(set_domain_name("127.0.0.1"), 1);
        ASSERT_EQ(set_port_number(1883), 1);
        ASSERT_EQ(set_official_domain_name("official.example.net"), 1);
        ASSERT_EQ(set_official_port_number(8883), 1);
    }
    void TearDown() override {
        // The settings are written back before leaving the root, as their path depends on the
        // current directory.
        set_domain_name("127.0.0.1");
        set_port_number(1883);
        EXPECT_EQ(chdir(cwd_), 0);
        BleControl::TearDown();
    }
    // Strips what precedes the payload and the 3 bytes after it. The frame must be at least that
    // long, or the range would be invalid.
    static std::string text_of(const Bytes &f) { return std::string(f.begin() + FRAME_OFF_PAYLOAD, f.end() - 3); }
    static void expect_broker(const char *host, uint16_t port, const char *official, uint16_t official_port) {
        mqtt_conf c{};
        ASSERT_EQ(get_mqttinfo(&c), 1);
        EXPECT_STREQ(c.hostip, host);
        EXPECT_EQ(c.port, port);
        ASSERT_EQ(get_official_mqttinfo(&c), 1);
        EXPECT_STREQ(c.hostip, official);
        EXPECT_EQ(c.port, official_port);
    }
    char cwd_[512] = {};
};

TEST_F(ServerAddress, QueryEqualAndUnparsableRequestsChangeNothing) {
    ASSERT_EQ(app().control_line("url"), "OK id=0xf42e src=0x06 dst=0x04 payload=3132372E302E302E313A31383833 text=\"127.0.0.1:1883\"");
    auto echo = app().request(frame(NODE_BOX, NODE_APP, 0xf42e, Bytes{'1', '2', '7', '.', '0', '.', '0', '.', '1', ':', '1', '8', '8', '3'}), 0xf42e, 2000);
    ASSERT_TRUE(echo);
    EXPECT_EQ(text_of(*echo), "127.0.0.1:1883") << "the same address is echoed and nothing restarts";
    // The rows cover a port above 65535 (70000 would wrap to 4464 in 16 bits), a port of six
    // digits, no colon, an empty host, a non-digit in the port, an empty port and port 0.
    for (const char *bad : {"broker.example.net:70000", "broker.example.net:123456", "broker.example.net",
                            ":1883", "broker.example.net:18a3", "broker.example.net:", "broker.example.net:0"}) {
        Bytes p(bad, bad + strlen(bad));
        auto a = app().request(frame(NODE_BOX, NODE_APP, 0xf42e, p), 0xf42e, 2000);
        ASSERT_TRUE(a) << bad;
        EXPECT_EQ(*a, frame(NODE_APP, NODE_BOX, 0xf42e, {2, 0})) << bad;
    }
    // Loads the settings again, so the comparison is with what is stored and not just with values
    // held in memory.
    ASSERT_EQ(init_iotconfig(), 1);
    expect_broker("127.0.0.1", 1883, "official.example.net", 8883);
}

/* A frame handed to the exported receive handler directly is not bounded by the link's
 * 256-byte buffer: an address longer than the request buffer is refused, not copied. */
TEST_F(ServerAddress, AnOversizedAddressFrameIsRefused) {
    for (size_t n : {size_t(255), size_t(256), size_t(390)}) {
        app().clear();
        Bytes request = frame(NODE_BOX, NODE_APP, 0xf42e, Bytes(n, 'a'));
        dev_bluetooth_recv_handler(request.data(), int(request.size()));
        ASSERT_TRUE(eventually([&] { return !app().received().empty(); })) << n;
        EXPECT_EQ(app().received().back(), frame(NODE_APP, NODE_BOX, 0xf42e, {2, 0})) << n;
    }
    ASSERT_EQ(init_iotconfig(), 1);
    expect_broker("127.0.0.1", 1883, "official.example.net", 8883);
}

TEST_F(ServerAddress, ANewAddressIsStoredAsActiveAndOfficialThenTheBoxRestarts) {
    const std::string addr = "broker.example.net:8884";
    Bytes request = frame(NODE_BOX, NODE_APP, 0xf42e, Bytes(addr.begin(), addr.end()));
    // The handler ends its process when it restarts the box, so it runs in a child and the test
    // can check the exit status and output.
    iot_test::ChildProcess child([&] {
        links::handle_url_msg(request.data(), int(request.size()));
        return 1; /* not reached: the restart ends the process */
    });
    int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status)) << child.output();
    EXPECT_EQ(WEXITSTATUS(status), 80) << "host builds restart with exit status 80\n" << child.output();
    EXPECT_NE(child.output().find("ready to restart"), std::string::npos);
    // The simulated phone lives in the test process and receives the child's echo over the link,
    // possibly after the child has ended.
    ASSERT_TRUE(eventually([&] { return !app().received().empty(); }));
    EXPECT_EQ(text_of(app().received().back()), addr) << "the app got the echo before the restart";
    // The child changed the settings in its own memory and in the file; this process sees the new
    // address only after loading the file again.
    ASSERT_EQ(init_iotconfig(), 1);
    expect_broker("broker.example.net", 8884, "broker.example.net", 8884);
}

} // namespace
} // namespace links_test
