// The cloud receive pool and the routing of queued messages. The handler thread is not
// started: the tests fill the pool as the MQTT receive thread would and drain it by hand.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <mutex>
#include <string>
#include <vector>

#include "cloud/cloud_commands.h"
#include "cloud/cloud_dispatch.h"
#include "cloud/cloud_pool.h"
#include "cloud_env.h"
#include "support/child_process.h"

namespace {

std::vector<cloud_test::Captured> g_routed;

void observe(const char *kind, const char *id, const uint8_t *data, int length) {
    cloud_test::capture(&g_routed, kind, id, data, size_t(length));
}

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        cloud::pool_init();
        cloud::pool_reset();
        g_routed.clear();
        cloud::set_route_observer(observe);
    }
    void TearDown() override {
        cloud::set_route_observer(nullptr);
        cloud::pool_reset();
    }
    static int deliver(const std::string &topic, const std::string &payload) {
        return dev_yun_recv_handler(topic.c_str(), payload.c_str(), int(payload.size()));
    }
};

const std::string kAdv = "cv/ebike/devices/860000000000001/adv/request/1";
std::string topic_of(const char *kind, int id) {
    return "cv/ebike/devices/860000000000001/" + std::string(kind) + "/request/" + std::to_string(id);
}

TEST_F(PoolTest, TwentyQueuedInSlotOrderTheTwentyFirstNotTaken) {
    for (int i = 0; i < 21; ++i) {
        char payload[3];
        snprintf(payload, sizeof payload, "%02X", i);
        // adv: taken and dropped by the routing, no owner acts. The twenty-first finds no
        // buffer and is not taken: its sender keeps it and offers it again.
        EXPECT_EQ(deliver(topic_of("adv", i), payload), i < 20 ? 1 : 0) << i;
    }
    EXPECT_EQ(handle_cloud_recv_task(), -1);
    ASSERT_EQ(g_routed.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(g_routed[size_t(i)].id, std::to_string(i));
        ASSERT_EQ(g_routed[size_t(i)].bytes.size(), 1u);
        EXPECT_EQ(g_routed[size_t(i)].bytes[0], i);
    }
    // Every buffer is free again.
    cloud_recv_info_t *b[CLOUD_POOL_SIZE];
    for (auto &p : b) {
        get_new_cloudbuf(&p);
        EXPECT_NE(p, nullptr);
    }
    for (auto *p : b)
        free_new_cloudbuf(p);
}

/* Buffers freed one at a time while messages keep coming are taken in arrival order, not by
 * slot number: a message refilled into slot 0 waits for the older ones. */
TEST_F(PoolTest, RefilledBuffersAreHandledInArrivalOrder) {
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(deliver(topic_of("adv", i), "01"), 1);
    ASSERT_EQ(deliver(topic_of("adv", 20), "01"), 0);
    for (int next = 20; next < 23; ++next) {
        cloud_recv_info_t *oldest = cloud::pool_take_ready();
        ASSERT_NE(oldest, nullptr);
        free_new_cloudbuf(oldest);
        ASSERT_EQ(deliver(topic_of("adv", next), "01"), 1) << next;
    }
    handle_cloud_recv_task();
    std::vector<std::string> ids;
    for (const auto &r : g_routed)
        ids.push_back(r.id);
    std::vector<std::string> want;
    for (int i = 3; i < 23; ++i)
        want.push_back(std::to_string(i));
    EXPECT_EQ(ids, want);
}

TEST_F(PoolTest, PayloadDecoding) {
    struct {
        const char *payload;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"0A0b", {0x0A, 0x0B}},
        {"0A0", {}},      // odd count
        {"0G0B", {}},     // not a hex digit
        {"", {}},
    };
    for (auto &c : cases) {
        g_routed.clear();
        deliver(topic_of("adv", 7), c.payload);
        handle_cloud_recv_task();
        ASSERT_EQ(g_routed.size(), 1u) << c.payload;
        EXPECT_EQ(g_routed[0 ].bytes, c.bytes) << c.payload;
    }
}

TEST_F(PoolTest, AdvTopicTakenAndDropped) {
    deliver(kAdv, "0102");
    handle_cloud_recv_task();
    ASSERT_EQ(g_routed.size(), 1u);
    EXPECT_EQ(g_routed[0].kind, "");
    cloud_recv_info_t *b = nullptr;
    get_new_cloudbuf(&b);
    EXPECT_EQ(cloud::pool_slot_of(b), 0);  // slot 0 is free again
    free_new_cloudbuf(b);
}

TEST_F(PoolTest, RoutesByKindAndSkipsTopicsWithoutRequest) {
    deliver("cv/ebike/devices/860000000000001/adv/request/", "01");
    deliver("cv/ebike/devices/860000000000001/adv/whatever", "01");
    deliver(topic_of("cmd", 5), "");         // CmdId 0: nothing done
    deliver(topic_of("extra_data", 6), "");  // too short to answer
    handle_cloud_recv_task();
    ASSERT_EQ(g_routed.size(), 3u);
    EXPECT_EQ(g_routed[0].kind, "");
    EXPECT_EQ(g_routed[0].id, "");  // empty last level: routed with an empty id
    EXPECT_EQ(g_routed[1].kind, "cmd");
    EXPECT_EQ(g_routed[2].kind, "extra_data");
    EXPECT_EQ(g_routed[2].id, "6");
}

TEST_F(PoolTest, OverlongPayloadDroppedWithoutTakingABuffer) {
    std::string text(2 * CLOUD_DATA_SIZE + 2, 'A');
    deliver(topic_of("adv", 1), text);
    std::string fits(2 * CLOUD_DATA_SIZE, 'B');
    deliver(topic_of("adv", 2), fits);
    handle_cloud_recv_task();
    ASSERT_EQ(g_routed.size(), 1u);
    EXPECT_EQ(g_routed[0].id, "2");
    EXPECT_EQ(g_routed[0].bytes.size(), size_t(CLOUD_DATA_SIZE));
}

TEST_F(PoolTest, NullTopicOrPayloadIgnored) {
    dev_yun_recv_handler(nullptr, "01", 2);
    dev_yun_recv_handler("cv/x/cmd/request/1", nullptr, 2);
    handle_cloud_recv_task();
    EXPECT_TRUE(g_routed.empty());
}

/* The start-up form: 1 and the OTA mode cleared. In a child, so its handler thread never
 * races the hand-drained tests. */
TEST(PoolStart, ReturnsOneAndClearsOtaMode) {
    iot_test::ChildProcess child([] {
        set_ota_mode(1);
        if (init_corvan_handle() != 1)
            return 1;
        return get_ota_mode() == 0 ? 0 : 2;
    });
    int status = child.wait(20000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << child.output();
}

} // namespace
