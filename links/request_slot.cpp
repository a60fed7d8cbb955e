/* Request slots of the GD32 and BLE/MCU links (see request_slot.h). */
#include "links/request_slot.h"

#include <chrono>
#include <cstring>

#include "core/log.h"
#include "links/frame.h"

namespace links {

// request_mu_ is held to the return, so a second caller queues here and its wait_ms starts only
// after the earlier exchange.
int RequestSlot::request(const uint8_t *frame, int len, uint32_t wait_ms, uint8_t *answer, Writer write) {
    std::lock_guard<std::mutex> req(request_mu_);
    if (!frame || !answer || len <= 0 || !write) {
        dmsg("%d/%s data is NULL.\n", __LINE__, __func__);
        return 0;
    }
    {
        // mu_ is released before the write, so deliver() can store an answer while write() is
        // still running.
        std::lock_guard<std::mutex> lk(mu_);
        delivered_ = false;
        resp_len_ = 0;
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
            // Byte 5 may claim up to 255 + 10 = 265 bytes, more than resp_ holds; if it claims 30
            // and 24 arrived, 24 are copied.
            if (n > resp_len_) n = resp_len_;
            std::memcpy(answer, resp_, n);
            result = int(n);
        }
    }
    // Reached after a short write or time-out too, so the tag never stays armed.
    std::lock_guard<std::mutex> lk(mu_);
    tag_.store(0, std::memory_order_release);
    delivered_ = false;
    return result;
}

bool RequestSlot::deliver(const uint8_t *frame, int len) {
    if (!frame || len < int(FRAME_OVERHEAD)) return false;
    std::lock_guard<std::mutex> lk(mu_);
    // A second frame before the requester wakes is refused, so the first answer is not
    // overwritten.
    if (tag_.load(std::memory_order_acquire) != 1 || delivered_) return false;
    std::memset(resp_, 0, sizeof resp_);
    uint32_t n = uint32_t(len) < kAnswerBufSize ? uint32_t(len) : kAnswerBufSize;
    std::memcpy(resp_, frame, n);
    resp_len_ = n;
    delivered_ = true;
    cv_.notify_all();
    return true;
}

} // namespace links
