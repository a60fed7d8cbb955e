/*
 * Byte ring FIFO for one producer and one consumer (the GD32 link's receive and handler
 * threads). The producer publishes its index with release order after storing the byte, the
 * consumer likewise, so neither ever sees a slot before its byte. One slot stays empty.
 */
#include "core/utils.h"

extern "C" {

int ring_fifo_init(ring_fifo *fifo, uint8_t *storage, uint32_t capacity) {
    if (!fifo || !storage || capacity == 0)
        return -1;
    fifo->buf = storage;
    fifo->size = capacity;
    fifo->write.store(0, std::memory_order_relaxed);
    fifo->read.store(0, std::memory_order_relaxed);
    return 0;
}

int ring_fifo_isEmpty(ring_fifo *fifo) {
    if (!fifo)
        return 1;
    return fifo->write.load(std::memory_order_acquire) == fifo->read.load(std::memory_order_acquire);
}

int ring_fifo_isFull(ring_fifo *fifo) {
    if (!fifo || fifo->size == 0)
        return 1;
    return (fifo->write.load(std::memory_order_acquire) + 1) % fifo->size ==
           fifo->read.load(std::memory_order_acquire);
}

int ring_fifo_push(ring_fifo *fifo, uint8_t byte) {
    if (!fifo || !fifo->buf || fifo->size == 0)
        return -1;
    const uint32_t w = fifo->write.load(std::memory_order_relaxed);
    const uint32_t next = (w + 1) % fifo->size;
    if (next == fifo->read.load(std::memory_order_acquire))
        return -2;
    fifo->buf[w] = byte;
    fifo->write.store(next, std::memory_order_release);
    return 0;
}

int ring_fifo_pop(ring_fifo *fifo, uint8_t *byte) {
    if (!fifo || !fifo->buf || !byte || fifo->size == 0)
        return -1;
    const uint32_t r = fifo->read.load(std::memory_order_relaxed);
    if (r == fifo->write.load(std::memory_order_acquire))
        return -1;
    *byte = fifo->buf[r];
    fifo->read.store((r + 1) % fifo->size, std::memory_order_release);
    return 0;
}

uint32_t get_ring_fifo_size(ring_fifo *fifo) {
    if (!fifo)
        return 0;
    const uint32_t w = fifo->write.load(std::memory_order_acquire);
    const uint32_t r = fifo->read.load(std::memory_order_acquire);
    return w >= r ? w - r : fifo->size + w - r;
}

} // extern "C"
