/*
 * An answer that was received before a request went out is never taken for its answer: the
 * GD32 link's handler is held on a stale copy of the answer the request will get, the request
 * goes out meanwhile, and the handler is let go only once the request waits for it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "links/frame.h"
#include "links/link_api.h"
#include "links/request_slot.h"
#include "tests/links/bike_bench.h"

namespace links_test {
namespace {

std::mutex g_mu;
std::condition_variable g_cv;
bool g_held = false, g_release = false;
dev_frame_recv_cb g_next = nullptr;

/* Holds the handler on the first frame until released, then hands every frame on. */
void holding_callback(const uint8_t *f, int len) {
    {
        std::unique_lock<std::mutex> lk(g_mu);
        if (!g_held) {
            g_held = true;
            g_cv.notify_all();
            g_cv.wait(lk, [] { return g_release; });
        }
    }
    g_next(f, len);
}

TEST(QueuedAnswer, AnAnswerReceivedBeforeTheRequestIsNotTaken) {
    reset_bench();
    quiet_display();
    g_next = links::gd32_callback();
    ASSERT_NE(g_next, nullptr);
    opencpu_GD32_recv_register(holding_callback);

    /* the stale copy: what the GD32 says to its software query, with other bytes */
    const Bytes stale = frame(NODE_BOX, NODE_GD32, 0xf40d, {'S', 'T', 'A', 'L', 'E'});
    bench().bike.inject(stale);
    {
        std::unique_lock<std::mutex> lk(g_mu);
        ASSERT_TRUE(g_cv.wait_for(lk, std::chrono::seconds(20), [] { return g_held; })) << "the stale frame never came";
    }
    int n = 0;
    uint8_t answer[256] = {};
    std::thread requester([&] {
        const Bytes query = frame(NODE_GD32, NODE_BOX, 0xf40d);
        n = request_lock_com(query.data(), int(query.size()), 2, answer);
    });
    /* release once the request waits for the handler (or has already been answered) */
    EXPECT_TRUE(eventually([] { return links::gd32_slot().draining() > 0; }, 20000));
    {
        std::lock_guard<std::mutex> lk(g_mu);
        g_release = true;
        g_cv.notify_all();
    }
    requester.join();
    opencpu_GD32_recv_register(g_next);
    ASSERT_GT(n, int(FRAME_OVERHEAD));
    EXPECT_NE(std::string(reinterpret_cast<char *>(answer + FRAME_OFF_PAYLOAD), 5), "STALE")
        << "the answer received before the request was taken";
}

} // namespace
} // namespace links_test
