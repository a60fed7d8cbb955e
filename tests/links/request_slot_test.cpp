/* The request slot: armed tag, answers before the wait, time-outs, bounded copies. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "links/frame.h"
#include "links/request_slot.h"

namespace {

using Bytes = std::vector<uint8_t>;

links::RequestSlot *g_slot = nullptr;
Bytes g_answer;
std::atomic<int> g_writes{0};

/* A writer whose peer answers at once, before the requester starts waiting. */
int answering_writer(const uint8_t *, int len) {
    ++g_writes;
    g_slot->deliver(g_answer.data(), int(g_answer.size()));
    return len;
}
int silent_writer(const uint8_t *, int len) {
    ++g_writes;
    return len;
}
int short_writer(const uint8_t *, int len) { return len - 1; }

/* A frame of n payload bytes from src to dst; by default an answer of node 0x01 to the box. */
Bytes make(uint16_t id, size_t n, uint8_t src = 0x01, uint8_t dst = 0x06) {
    Bytes f(n + FRAME_OVERHEAD);
    links::frame_build(f.data(), f.size(), dst, src, id, Bytes(n, 0x33).data(), n);
    return f;
}

/* The box asks node 0x01. */
const Bytes kRequest = make(0x0002, 0, 0x06, 0x01);

TEST(RequestSlot, AnswerArrivingBeforeTheWaitIsKept) {
    links::RequestSlot slot("test");
    g_slot = &slot;
    g_answer = make(0x0002, 4);
    uint8_t answer[256] = {};
    EXPECT_EQ(slot.request(kRequest.data(), int(kRequest.size()), 1000, answer, answering_writer), 14);
    EXPECT_EQ(Bytes(answer, answer + 14), g_answer);
    EXPECT_FALSE(slot.pending());
}

TEST(RequestSlot, TimeOutClearsTheTagAndALateAnswerIsIgnored) {
    links::RequestSlot slot("test");
    uint8_t answer[256] = {};
    EXPECT_EQ(slot.request(kRequest.data(), int(kRequest.size()), 50, answer, silent_writer), 0);
    EXPECT_FALSE(slot.pending());
    Bytes late = make(0x0002, 4);
    EXPECT_FALSE(slot.deliver(late.data(), int(late.size())));
    /* the next request starts clean and gets its own answer */
    g_slot = &slot;
    g_answer = make(0x0002, 2);
    EXPECT_EQ(slot.request(kRequest.data(), int(kRequest.size()), 1000, answer, answering_writer), 12);
}

TEST(RequestSlot, RefusesMissingArgumentsAndShortWrites) {
    links::RequestSlot slot("test");
    uint8_t answer[256];
    EXPECT_EQ(slot.request(nullptr, 10, 50, answer, silent_writer), 0);
    EXPECT_EQ(slot.request(kRequest.data(), 10, 50, nullptr, silent_writer), 0);
    EXPECT_EQ(slot.request(kRequest.data(), 10, 50, answer, short_writer), 0);
    EXPECT_FALSE(slot.pending());
}

TEST(RequestSlot, CopyIsBoundedByTheReceivedFrameAndTheBuffer) {
    links::RequestSlot slot("test");
    g_slot = &slot;
    struct Case {
        const char *name;
        Bytes answer;
        int expected;
    } cases[] = {
        /* byte 5 claims 40 payload bytes but only 12 bytes arrived */
        {"length byte larger than the frame", [] { Bytes b = make(0x0002, 2); b[5] = 40; return b; }(), 12},
        /* 300 bytes delivered: the buffer keeps 256, byte 5 (0x22) + 10 = 44 of them are copied */
        {"frame larger than the buffer", make(0x0002, 290), 0x22 + 10},
        /* byte 5 = 0xF8 claims 258 bytes: no more than the 256 kept are copied */
        {"length byte beyond the buffer", make(0x0002, 0x1F8), 256},
    };
    for (auto &c : cases) {
        g_answer = c.answer;
        uint8_t answer[256 + 16];
        std::fill(std::begin(answer), std::end(answer), 0xEE);
        EXPECT_EQ(slot.request(kRequest.data(), int(kRequest.size()), 1000, answer, answering_writer), c.expected) << c.name;
        for (size_t i = size_t(c.expected); i < sizeof answer; ++i) ASSERT_EQ(answer[i], 0xEE) << c.name << " byte " << i;
    }
}

TEST(RequestSlot, ASecondRequesterWaitsUntilTheFirstHasReturned) {
    links::RequestSlot slot("test");
    g_writes = 0;
    uint8_t first_answer[256], second_answer[256];
    std::atomic<bool> first_returned{false};
    std::thread first([&] {
        slot.request(kRequest.data(), int(kRequest.size()), 1500, first_answer, silent_writer);
        first_returned = true;
    });
    while (g_writes.load() == 0) std::this_thread::yield();
    std::thread second([&] { slot.request(kRequest.data(), int(kRequest.size()), 50, second_answer, silent_writer); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    /* the first still waits for its answer (1.5 s): the second has not sent */
    if (!first_returned.load()) {
        EXPECT_EQ(g_writes.load(), 1);
    }
    first.join();
    second.join();
    EXPECT_EQ(g_writes.load(), 2);
}

/* Only an answer to the frame sent is taken: the same message id, from the node asked. */
TEST(RequestSlot, OnlyTheAnswerToTheRequestIsTaken) {
    links::RequestSlot slot("test");
    std::atomic<bool> done{false};
    int n = -1;
    uint8_t answer[256] = {};
    std::thread requester([&] {
        n = slot.request(kRequest.data(), int(kRequest.size()), 2000, answer, silent_writer);
        done = true;
    });
    while (!slot.pending()) std::this_thread::yield();
    const Bytes other_id = make(0x0007, 2), other_node = make(0x0002, 2, 0x03), right = make(0x0002, 3);
    EXPECT_FALSE(slot.deliver(other_id.data(), int(other_id.size())));
    EXPECT_FALSE(slot.deliver(other_node.data(), int(other_node.size())));
    EXPECT_TRUE(slot.deliver(right.data(), int(right.size())));
    requester.join();
    EXPECT_EQ(n, int(right.size()));
    EXPECT_EQ(Bytes(answer, answer + right.size()), right);
}

/* settle waits out a link that still carries answers (a repeat 5 ms after the first copy). */
TEST(RequestSlot, SettleWaitsForAQuietLink) {
    links::RequestSlot slot("test");
    const Bytes repeat = make(0x0002, 2);
    std::thread waiter([&] { EXPECT_TRUE(slot.settle(100, 5000)); });
    /* one offer during the wait: settle must not return before 100 ms have passed after it */
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(slot.deliver(repeat.data(), int(repeat.size()))) << "nobody waits: the repeat is dropped";
    const auto offered = std::chrono::steady_clock::now();
    waiter.join();
    EXPECT_GE(std::chrono::steady_clock::now() - offered, std::chrono::milliseconds(100));
}

} // namespace
