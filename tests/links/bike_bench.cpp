/* The shared bench of the bike link tests (see bike_bench.h). */
#include "tests/links/bike_bench.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <unistd.h>

#include "box/device_table.h"
#include "cloud/cloud_commands.h"
#include "core/config.h"
#include "links/frame.h"
#include "links/gd32_poll.h"
#include "links/gd32_table.h"
#include "links/link_api.h"
#include "support/sandbox.h"

namespace links_test {
namespace {

// Builds one process-wide bench on first use and gives the tests the helpers to drive and inspect
// it. The holder keeps the sandbox root and the simulators; bench() starts the simulators first,
// then registers the callbacks and opens the box's three links. reset_bench() returns this shared
// state to a known start between tests, so it has to run before a test counts frames. The frame
// helpers build expected frames and filter what the simulators recorded, and eventually() bridges
// the delay between a send and its record.
struct BenchHolder {
    // Declared before bench and therefore destroyed after it: the simulators were started with
    // this root's path.
    std::unique_ptr<iot_test::SandboxRoot> root;
    std::unique_ptr<Bench> bench;
};

BenchHolder &holder() {
    static BenchHolder h;
    return h;
}

class BenchEnvironment : public ::testing::Environment {
public:
    // Closes the box's side of the links before stopping the simulators at the other end. If no
    // test called bench(), there is nothing to close.
    void TearDown() override {
        BenchHolder &h = holder();
        if (!h.bench) return;
        com_uart_read_thread_destroy();
        lock_usart_CloseCom();
        CloseMCUCom();
        ecu_usart_CloseCom();
        h.bench->bike.stop();
        h.bench->app.stop();
        h.bench->ble.stop();
        h.bench->dealer.stop();
    }
};
const auto *kEnv = ::testing::AddGlobalTestEnvironment(new BenchEnvironment);

// Atomic because the receive callback may set it on another thread while bench() polls it.
std::atomic<bool> g_chip_answered{false};
void note_chip_answer(const uint8_t *, int) { g_chip_answered = true; }

} // namespace

Bench &bench() {
    BenchHolder &h = holder();
    if (!h.bench) {
        h.root = std::make_unique<iot_test::SandboxRoot>();
        h.bench = std::make_unique<Bench>();
        EXPECT_TRUE(h.bench->bike.start(h.root->path()));
        EXPECT_TRUE(h.bench->ble.start(h.root->path()));
        EXPECT_TRUE(h.bench->app.start(h.root->path()));
        EXPECT_TRUE(h.bench->dealer.start(h.root->path()));
        dev_opencpu_register(&dev_opencpu);
        dev_GD32_recv_register(dev_GD32_recv_handler);
        // Registered before init_mcu_usart() opens the link, so the chip's first answer cannot
        // slip by unnoticed.
        opencpu_bluetooth_recv_register(note_chip_answer);
        EXPECT_EQ(init_mcu_usart(), 1);
        EXPECT_EQ(init_lock_usart(), 1);
        EXPECT_EQ(init_factory_usart(), 1);
        com_uart_read_thread_destroy();
        ble_read_thread_destroy();
        /* the BLE poller asked the chip once before it stopped: let the chip's answer reach
         * the box first, so that no test sees it among its own frames */
        eventually([] { return g_chip_answered.load(); });
        // Leaves no BLE receive handler in place; a fixture that needs the app's or chip's frames
        // handled registers its own and removes it afterwards.
        opencpu_bluetooth_recv_register(nullptr);
    }
    return *h.bench;
}

std::string ctl(const std::string &line) { return bench().bike.control_line(line); }

void reset_bench() {
    Bench &b = bench();
    set_ota_mode(0);
    set_TestMode(1);
    for (const char *line : {"on", "delay 0", "drop 0", "corrupt 0", "wrong 0", "pace 0", "key release", "unsilence motor",
                             "unsilence display", "unsilence bms1", "unsilence bms2", "unsilence bms3", "unsilence gd32"})
        EXPECT_EQ(b.bike.control_line(line), "OK") << line;
    set_system_power(SYSTEM_POWER_IDLE);
    // Records are cleared after the control lines and the power reset, so frames seen up to here
    // do not count for the next test.
    b.bike.clear_frames();
    b.ble.clear();
    b.app.clear();
    // An earlier test may have left the phone disconnected, as a chip restart does.
    b.app.control_line("connect");
    b.dealer.clear();
}

void set_working_mode(int mode) {
    char cwd[512];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Changes directory only around the write, because the settings path is relative; the caller's
    // directory is restored below.
    ASSERT_EQ(chdir(holder().root->path().c_str()), 0);
    set_workingMode(mode); /* 0 when no settings are loaded: the default (10) then holds */
    ASSERT_EQ(chdir(cwd), 0);
    if (mode != 1) {
        ASSERT_NE(get_workingMode(), 1);
    }
}

void quiet_display() {
    ctl("silence display");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// Checks once more after the deadline, so a change during the last 10 ms sleep still counts and
// pred runs at least once even with ms = 0.
bool eventually(const std::function<bool()> &pred, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

void poll_cycle() {
    sim::BikeSim &bike = bench().bike;
    for (int i = 0; i < links::kPollEntries; ++i) {
        // Counted before the send, since the request may be recorded at once. With 6 frames
        // before, the wait ends at 8: request and answer. An entry without an answer only costs
        // the 500 ms bound.
        size_t before = bike.frames().size();
        links::gd32_poll_send(i);
        /* the bike records the request and its answer; give the box time to read the answer
         * before the next write discards unread input */
        eventually([&] { return bike.frames().size() >= before + 2; }, 500);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

BikeSnapshot snapshot() {
    BikeSnapshot s;
    bike_state_snapshot(&s);
    return s;
}

Bytes frame(uint8_t dst, uint8_t src, uint16_t id, const Bytes &payload) {
    Bytes f(payload.size() + FRAME_OVERHEAD);
    links::frame_build(f.data(), f.size(), dst, src, id, payload.data(), payload.size());
    return f;
}

// The size check comes first so that the id is not read from a frame too short to hold one; such
// frames are skipped.
std::vector<Bytes> frames_with_id(const std::vector<Bytes> &all, uint16_t id) {
    std::vector<Bytes> r;
    for (auto &f : all)
        if (f.size() >= FRAME_OVERHEAD && links::frame_id(f.data()) == id) r.push_back(f);
    return r;
}

// Drops the bike's own frames, which can carry the same id as the request. Sending order is kept,
// so front() is the first request and back() the latest.
std::vector<Bytes> box_frames(uint16_t id) {
    std::vector<Bytes> all;
    for (auto &r : bench().bike.frames())
        if (r.from_box) all.push_back(r.bytes);
    return frames_with_id(all, id);
}

} // namespace links_test
