/* Request slots of the GD32 and BLE/MCU links (see request_slot.h). */
#include "links/request_slot.h"

#include <chrono>
#include <cstring>

#include "core/log.h"
#include "links/frame.h"

namespace links {

int RequestSlot::request(const uint8_t *frame, int len, uint32_t wait_ms, uint8_t *answer, Writer write) {
    std::lock_guard<std::mutex> req(request_mu_);
    if (!frame || !answer || len <= 0 || !write) {
        dmsg("%d/%s data is NULL.\n", __LINE__, __func__);
        return 0;
    }
    if (Drain d = drain_.load()) {
        ++draining_;
        if (!d(kDrainMaxMs)) dmsg("%d/%s %s: the handler is still busy with earlier frames\n", __LINE__, __func__, name_);
        --draining_;
    }
    {
        std::lock_guard<std::mutex> lk(mu_);
        delivered_ = false;
        resp_len_ = 0;
        want_src_ = len >= int(FRAME_OVERHEAD) ? frame_dst(frame) : NODE_BROADCAST;
        want_id_ = len >= int(FRAME_OVERHEAD) ? frame_id(frame) : 0;
        tag_.store(1, std::memory_order_release);
    }
    int result = 0;
    if (write(frame, len) < len) {
        dmsg("%d/%s write_com data .\n", __LINE__, __func__);
    } else {
        std::unique_lock<std::mutex> lk(mu_);
        if (!cv_.wait_for(lk, std::chrono::milliseconds(wait_ms), [this] { return delivered_; })) {
            dmsg("----%d/%s---wait cond faild----\n", __LINE__, __func__);
        } else {
            /* The answer's total length is byte 5 + 10, never more than what was received. */
            uint32_t n = uint32_t(resp_[FRAME_OFF_LEN]) + FRAME_OVERHEAD;
            if (n > resp_len_) n = resp_len_;
            std::memcpy(answer, resp_, n);
            result = int(n);
        }
    }
    std::lock_guard<std::mutex> lk(mu_);
    tag_.store(0, std::memory_order_release);
    delivered_ = false;
    return result;
}

bool RequestSlot::deliver(const uint8_t *frame, int len) {
    if (!frame || len < int(FRAME_OVERHEAD)) return false;
    std::lock_guard<std::mutex> lk(mu_);
    last_offer_ = std::chrono::steady_clock::now();
    cv_.notify_all();
    if (tag_.load(std::memory_order_acquire) != 1 || delivered_) return false;
    if (frame_id(frame) != want_id_ || (want_src_ != NODE_BROADCAST && frame_src(frame) != want_src_)) {
        dmsg("%d/%s %s: frame %04x from %02x is no answer to %04x sent to %02x: dropped\n", __LINE__, __func__, name_,
             frame_id(frame), frame_src(frame), want_id_, want_src_);
        return false;
    }
    std::memset(resp_, 0, sizeof resp_);
    uint32_t n = uint32_t(len) < kAnswerBufSize ? uint32_t(len) : kAnswerBufSize;
    std::memcpy(resp_, frame, n);
    resp_len_ = n;
    delivered_ = true;
    cv_.notify_all();
    return true;
}

bool RequestSlot::settle(uint32_t quiet_ms, uint32_t max_ms) {
    std::lock_guard<std::mutex> req(request_mu_);
    std::unique_lock<std::mutex> lk(mu_);
    const auto start = std::chrono::steady_clock::now();
    const auto give_up = start + std::chrono::milliseconds(max_ms);
    for (;;) {
        const auto quiet_until = (last_offer_ > start ? last_offer_ : start) + std::chrono::milliseconds(quiet_ms);
        const auto now = std::chrono::steady_clock::now();
        if (now >= quiet_until) return true;
        if (now >= give_up) return false;
        cv_.wait_until(lk, quiet_until < give_up ? quiet_until : give_up);
    }
}

} // namespace links
