/* The BLE/MCU link's receive pool: frames reach the bluetooth callback sized by byte 5 and are
 * dropped while an update runs; the dealer link keeps receiving after its pool has cycled. */
#include <gtest/gtest.h>

#include <mutex>

#include "cloud/cloud_commands.h"
#include "links/link_api.h"
#include "tests/links/bike_bench.h"

namespace links_test {
namespace {

std::mutex g_mu;
std::vector<Bytes> g_ble_frames;

void record_ble(const uint8_t *frame, int len) {
    std::lock_guard<std::mutex> lk(g_mu);
    g_ble_frames.emplace_back(frame, frame + len);
}

std::vector<Bytes> ble_frames() {
    std::lock_guard<std::mutex> lk(g_mu);
    return g_ble_frames;
}

class PooledLinks : public ::testing::Test {
protected:
    void SetUp() override {
        reset_bench();
        {
            std::lock_guard<std::mutex> lk(g_mu);
            g_ble_frames.clear();
        }
        opencpu_bluetooth_recv_register(record_ble);
    }
    void TearDown() override { opencpu_bluetooth_recv_register(nullptr); }
};

TEST_F(PooledLinks, BleFramesReachTheCallbackAndPauseDuringUpdates) {
    sim::BleChip &ble = bench().ble;
    Bytes a = frame(NODE_BOX, NODE_BLE, 0xf402, {0x0E, 0x42});
    Bytes b = frame(NODE_BOX, NODE_APP, 0x011a, {1, 0});
    ble.inject(a);
    ble.inject(b);
    ASSERT_TRUE(eventually([] { return ble_frames().size() == 2; }));
    /* the handler takes the lowest ready buffer first, so two frames may swap */
    EXPECT_TRUE((ble_frames() == std::vector<Bytes>{a, b}) || (ble_frames() == std::vector<Bytes>{b, a}));

    set_ota_mode(1);
    ble.inject(a);
    /* the box has taken the frame (and dropped it) before the update ends */
    ASSERT_TRUE(eventually([&] { return ble.unread_by_box() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    set_ota_mode(0);
    ble.inject(b);
    ASSERT_TRUE(eventually([] { return ble_frames().size() == 3; }));
    EXPECT_EQ(ble_frames()[2], b) << "the frame received during the update was dropped";
}

TEST_F(PooledLinks, BuffersHandedOnByPointerMustBeThePools) {
    uint8_t foreign[256] = {};
    EXPECT_EQ(ble_push_buf_to_handle(foreign, 10), 0);
    EXPECT_EQ(free_new_buf(foreign), 0);
    uint8_t *buf = get_new_buf();
    ASSERT_NE(buf, nullptr);
    Bytes f = frame(NODE_BOX, NODE_BLE, 0xf413, {1, 2, 3, 4});
    std::copy(f.begin(), f.end(), buf);
    EXPECT_EQ(ble_push_buf_to_handle(buf, int(f.size())), 1);
    ASSERT_TRUE(eventually([] { return ble_frames().size() == 1; }));
    EXPECT_EQ(ble_frames()[0], f);
}

TEST_F(PooledLinks, MoreFramesThanBuffersAllArrive) {
    sim::BleChip &ble = bench().ble;
    const int count = 100; /* more than the 64 buffers, sent in bursts the handler drains */
    for (int i = 0; i < count; ++i) {
        ble.inject(frame(NODE_BOX, NODE_BLE, 0xf404, {uint8_t(i)}));
        if (i % 16 == 15) eventually([&] { return int(ble_frames().size()) == i + 1; }, 2000);
    }
    ASSERT_TRUE(eventually([&] { return int(ble_frames().size()) == count; }));
    /* each exactly once (the handler takes the lowest ready buffer first, so order may vary) */
    std::vector<int> seen(count, 0);
    for (auto &f : ble_frames()) ++seen[f[FRAME_OFF_PAYLOAD]];
    for (int i = 0; i < count; ++i) EXPECT_EQ(seen[size_t(i)], 1) << i;
    /* the dealer link's five buffers cycle too: its frames are taken and freed */
    sim::FactoryTester &dealer = bench().dealer;
    for (int i = 0; i < 12; ++i) {
        dealer.inject(frame(NODE_BOX, 0x09, 0xf418));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(eventually([] {
        links::EcuPool &pool = links::ecu_pool();
        for (int i = 0; i < links::EcuPool::kCount; ++i)
            if (pool.state(i) == 2) return false;
        return true;
    }));
}

} // namespace
} // namespace links_test
