/*
 * Fixed pool of receive buffers shared by a link's receive thread and its handler thread.
 * States: 0 free, 1 being filled by the reader, 2 holding a valid frame. State changes happen
 * under the pool mutex; the frame bytes are written by the reader while the buffer is in state
 * 1 and read by the handler while it is in state 2, so each has the buffer to itself. A frame
 * handed on wakes the handler through the pool condition (with a ready count as predicate).
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdint.h>

namespace links {

template <int Count, int Size>
class BufferPool {
public:
    static constexpr int kCount = Count;
    static constexpr int kSize = Size;

    /* First free buffer, zero-filled and marked 1; -1 when all are taken. */
    int get_new_buf() {
        std::lock_guard<std::mutex> lk(mu_);
        for (int i = 0; i < Count; ++i)
            if (state_[i] == 0) {
                std::memset(buf_[i], 0, Size);
                state_[i] = 1;
                return i;
            }
        return -1;
    }
    /* Marks buffer i as holding a frame of len bytes and wakes the handler. */
    bool push(int i, uint32_t len) {
        if (i < 0 || i >= Count) return false;
        std::lock_guard<std::mutex> lk(mu_);
        state_[i] = 2;
        len_[i] = len;
        ++ready_;
        cv_.notify_one();
        return true;
    }
    /* Handler: waits up to wait_ms for a ready buffer; the first in state 2 (index and
     * length), or -1. */
    int take_ready(uint32_t wait_ms, uint32_t *len) {
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait_for(lk, std::chrono::milliseconds(wait_ms), [this] { return ready_ > 0; });
        for (int i = 0; i < Count; ++i)
            if (state_[i] == 2) {
                state_[i] = 3; /* with the handler; freed by free_buf */
                --ready_;
                if (len) *len = len_[i];
                return i;
            }
        return -1;
    }
    void free_buf(int i) {
        if (i < 0 || i >= Count) return;
        std::lock_guard<std::mutex> lk(mu_);
        if (state_[i] == 2) --ready_;
        state_[i] = 0;
    }
    uint8_t *buffer(int i) { return buf_[i]; }
    /* Index of a buffer of this pool, -1 for any other pointer. */
    int index_of(const uint8_t *p) const {
        for (int i = 0; i < Count; ++i)
            if (p == buf_[i]) return i;
        return -1;
    }
    int state(int i) {
        std::lock_guard<std::mutex> lk(mu_);
        return state_[i] == 3 ? 2 : state_[i];
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    int ready_ = 0;
    uint8_t state_[Count] = {};
    uint32_t len_[Count] = {};
    uint8_t buf_[Count][Size] = {};
};

} // namespace links
