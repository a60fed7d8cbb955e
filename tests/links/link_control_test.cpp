/* Port write path, thread control around updates, port reopen and the server-kind command. */
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/config.h"
#include "core/log.h"
#include "links/bike_ops.h"
#include "links/gd32_table.h"
#include "links/link_api.h"
#include "links/serial_port.h"
#include "platform/host/os/iot_os.h"
#include "sim/world/pty_port.h"
#include "tests/links/bike_bench.h"

namespace links_test {
namespace {

// Tests the serial ports and the polling thread from both ends: the link functions are called on
// the box's side, while the simulated bike or a pseudo-terminal peer shows what crossed the line.
// Every test starts from a reset bench. The polling thread and the log level are shared by the
// whole process, so tests that may leave them changed put them back before they end. The
// server-kind test also moves the working directory and returns to it when done.
class LinkControl : public ::testing::Test {
protected:
    void SetUp() override { reset_bench(); }
};

TEST_F(LinkControl, AWriteKeepsInputNotYetReadAndAClosedPortNeitherWritesNorReads) {
    sim::PtyPort peer;
    // The peer is opened first so that the port has a device to connect to.
    ASSERT_TRUE(peer.open(iot_root(), "/dev/ttyHSL9"));
    links::SerialPort port("/dev/ttyHSL9", B38400);
    ASSERT_TRUE(port.open());
    const uint8_t early[] = {0x02, 0x11, 0x22};
    // These bytes are waiting unread when the port writes; a write that flushed its input would
    // lose them and the reads below would time out.
    ASSERT_TRUE(peer.write(early, sizeof early));
    const uint8_t out[] = {0xA1, 0xA2};
    EXPECT_EQ(port.write(out, sizeof out), 2);
    uint8_t got[8];
    // Receiving both bytes shows that the write has really crossed before the early input is
    // checked.
    EXPECT_EQ(peer.read(got, sizeof got, 1000), 2);
    /* what the peer sent before the write is still read, in order (see SerialLink for crossings) */
    uint8_t b = 0;
    for (uint8_t want : early) {
        ASSERT_EQ(port.read_byte(&b, 1000), 1);
        EXPECT_EQ(b, want);
    }
    port.close();
    EXPECT_EQ(port.write(out, sizeof out), 0);
    EXPECT_EQ(port.read_byte(&b, 1000), 0);
}

TEST_F(LinkControl, PollingThreadStopsBeforeReturningAndRestarts) {
    com_uart_read_thread_create();
    // Proves the thread is polling; without this the silence checked later would mean nothing.
    EXPECT_TRUE(bench().bike.wait_frame(true, 0x010d, 2000));
    com_uart_read_thread_destroy();
    // Cleared only after the destroy call has returned, so any frame from the box found afterwards
    // comes from a thread that is still running.
    bench().bike.clear_frames();
    // Longer than the 500 ms between two polls, so a surviving poller would send at least once.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    for (auto &r : bench().bike.frames()) EXPECT_FALSE(r.from_box) << "the stopped poller sent a frame";
}

TEST_F(LinkControl, RunningPollerFollowsTheBikeWithinOneCycle) {
    ASSERT_EQ(ctl("set motor.odo 424242"), "OK");
    ASSERT_EQ(ctl("set pack3.soc 13"), "OK");
    ASSERT_EQ(ctl("set motor.human 999"), "OK");
    com_uart_read_thread_create();
    /* one cycle is 30 frames 500 ms apart */
    bool followed = eventually(
        [] {
            // All three values must appear in the same snapshot. A full cycle takes 30 x 500 ms =
            // 15 s, so the 16 s limit leaves one second to spare; a longer cycle needs a longer
            // limit.
            BikeSnapshot s = snapshot();
            return s.mc.odo == 424242 && s.battery.Battery3SoC == 13 && s.mc.HumanPower == 999;
        },
        16000);
    com_uart_read_thread_destroy();
    EXPECT_TRUE(followed);
}

TEST_F(LinkControl, ClosedGd32PortFailsRequestsAndReopens) {
    lock_usart_CloseCom();
    uint8_t sw[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(get_gd_software_version(sw), 0); /* nothing is written: every attempt fails at once */
    // Shows that the 0 above came from a request that was not sent, not from one left unanswered.
    EXPECT_TRUE(box_frames(0xf40d).empty());
    EXPECT_EQ(init_lock_usart(), 1);
    // With the poller stopped, the version query does not share the reopened port with polling
    // frames.
    com_uart_read_thread_destroy();
    EXPECT_EQ(get_gd_software_version(sw), 1);
}

TEST_F(LinkControl, PortOpenLinesReachTheLog) {
    struct Case {
        int (*close)(void);
        int (*open)(void);
        const char *line;
    } cases[] = {
        {lock_usart_CloseCom, init_lock_usart, "open com success :/dev/ttyHSL1."},
        {CloseMCUCom, OpenMCUCom, "OpenMCUCom open com success :/dev/ttyHSL2."},
        {ecu_usart_CloseCom, init_factory_usart, "open com success :/dev/ttyHSL3."},
    };
    mLogInit(IOT_LOG_TRACE, IOT_LOG_CONSOLE); /* the level the start-up sets */
    for (const Case &c : cases) {
        // Closing comes before the capture starts, so the text checked is what opening the port
        // prints.
        c.close();
        testing::internal::CaptureStdout();
        // A non-fatal check, so the capture is still ended when opening fails; Google Test allows
        // only one stdout capture at a time.
        EXPECT_EQ(c.open(), 1) << c.line;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string("IOT-DEBUG-")), std::string::npos) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
    mLogInit(0, IOT_LOG_CONSOLE);
    com_uart_read_thread_destroy();
}

TEST_F(LinkControl, ServerKindCommand) {
    char cwd[512];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(iot_root()), 0);
    ASSERT_EQ(init_iotconfig(), 1);
    // The official host and port must be stored before the steps run, as the switch to kind 1
    // takes its host from here.
    ASSERT_EQ(set_official_domain_name("official-broker.example.net"), 1);
    ASSERT_EQ(set_official_port_number(8883), 1);

    // The steps build on each other and must keep their order. An empty payload asks, a byte of 0
    // or 1 selects, and the answer carries the kind then active: sending 1 gives {1, 0} and the
    // official host, and the query after it still reports 1.
    struct Step {
        const char *name;
        Bytes payload;
        uint8_t answer;
        const char *host_after;
    } steps[] = {
        {"query: short host is the test server", {}, 0, "127.0.0.1"},
        {"set the kind already active", {0}, 0, "127.0.0.1"},
        {"switch to the official server", {1}, 1, "official-broker.example.net"},
        {"query again", {}, 1, "official-broker.example.net"},
        {"back to the test server", {0}, 0, "127.0.0.1"},
    };
    for (auto &s : steps) {
        // Without this, the wait below could be met by the previous step's answer, which has the
        // same id.
        bench().bike.clear_frames();
        std::string line = "frame 0x06 gd32 0xf41e";
        if (!s.payload.empty()) line += " " + sim::to_hex(s.payload.data(), s.payload.size());
        ASSERT_EQ(ctl(line), "OK");
        ASSERT_TRUE(bench().bike.wait_frame(true, 0xf41e, 2000)) << s.name;
        EXPECT_EQ(box_frames(0xf41e).back(), frame(NODE_GD32, NODE_BOX, 0xf41e, {s.answer, 0})) << s.name;
        mqtt_conf c{};
        // The settings are read as soon as the answer is seen, so the command has to store the new
        // host before it answers.
        ASSERT_EQ(get_mqttinfo(&c), 1);
        EXPECT_STREQ(c.hostip, s.host_after) << s.name;
    }
    ASSERT_EQ(chdir(cwd), 0);
}

} // namespace
} // namespace links_test
