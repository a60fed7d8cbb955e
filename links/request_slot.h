/*
 * The request slot of a link: a caller sends a frame and waits for the answer that the link's
 * handler thread recognises and delivers.
 *
 * The request mutex is held across the whole exchange, so one request per link is outstanding
 * at a time. Before the tag is armed the link's drain (set_drain) lets its handler finish
 * what was received before the request: an answer queued then is never taken for this one. The pending tag is armed before the frame is written and the requester waits on
 * the predicate "an answer was delivered", so an answer that arrives before the wait begins is
 * kept. The handler delivers only while the tag is armed, and only a frame that answers the
 * frame sent: the same message id, from the node it was sent to (any node for a broadcast).
 * A late answer after a time-out finds the tag cleared and is ignored. Answers are cut to the
 * 256-byte buffer and the requester copies no more than was received.
 *
 * settle() lets a requester whose answer decides much (a unit's image check) first wait until
 * the link has been quiet a while, so an answer still on its way to an earlier request, a
 * repeated one among them, is dropped before the request goes out instead of being taken for
 * its answer.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdint.h>

namespace links {

constexpr uint32_t kAnswerBufSize = 256;

class RequestSlot {
public:
    using Writer = int (*)(const uint8_t *, int);
    /* Waits up to max_ms until the link's handler has handled every frame received so far;
     * true when it has. */
    using Drain = bool (*)(uint32_t max_ms);
    static constexpr uint32_t kDrainMaxMs = 500;

    explicit RequestSlot(const char *name) : name_(name) {}

    /* Sends frame with write and waits up to wait_ms. Answer length (copied into answer,
     * which holds 256 bytes), or 0 on a missing argument, short write or time-out. */
    int request(const uint8_t *frame, int len, uint32_t wait_ms, uint8_t *answer, Writer write);
    /* Handler side: true when a request is pending (the tag is armed). */
    bool pending() const { return tag_.load(std::memory_order_acquire) == 1; }
    /* Handler side: offers a received frame; it goes to the waiting requester when it answers
     * the request. false when nobody waits or it is no answer to the request. Every offer,
     * taken or not, counts as traffic for settle(). */
    bool deliver(const uint8_t *frame, int len);
    /* The link's drain: run before each request is armed, so what was received before the
     * request was sent is handled (and dropped) while nobody waits. */
    void set_drain(Drain d) { drain_.store(d); }
    /* Requests waiting in the drain (tests). */
    int draining() const { return draining_.load(); }
    /* Waits until no frame was offered for quiet_ms (dropping what is offered meanwhile), at
     * most max_ms. true when the link went quiet. */
    bool settle(uint32_t quiet_ms, uint32_t max_ms);

private:
    const char *name_;
    std::mutex request_mu_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::atomic<uint8_t> tag_{0};
    std::atomic<Drain> drain_{nullptr};
    std::atomic<int> draining_{0};
    bool delivered_ = false;
    uint8_t want_src_ = 0;   /* node the request went to (0xFF: any) */
    uint16_t want_id_ = 0;
    std::chrono::steady_clock::time_point last_offer_{};
    uint8_t resp_[kAnswerBufSize] = {};
    uint32_t resp_len_ = 0;
};

} // namespace links
