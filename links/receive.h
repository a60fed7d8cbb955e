/*
 * The receive step shared by the three links: read bytes from the port into an assembler
 * until one valid frame is complete. A gap longer than the link's byte wait drops a partial
 * frame; noise is skipped; oversized and invalid frames are logged and dropped.
 */
#pragma once

#include "core/log.h"
#include "links/assembler.h"
#include "links/frame.h"
#include "links/serial_port.h"
#include "links/worker.h"

namespace links {

/* true with a valid frame of a.length() bytes in a.buffer(); false when the worker is asked
 * to stop or the port is not open (after waiting out one byte time). */
inline bool receive_frame(SerialPort &port, FrameAssembler &a, void *worker) {
    a.reset();
    const uint32_t wait = a.sizing().byte_wait_ms;
    while (keep_running(worker)) {
        if (!port.is_open()) {
            worker_nap(worker, wait);
            return false;
        }
        uint8_t b = 0;
        if (!port.read_byte(&b, wait)) {
            a.reset(); /* gap: drop the partial frame */
            continue;
        }
        switch (a.feed(b)) {
        case FrameAssembler::Step::complete:
            if (check_corvan_msg_valid(a.buffer(), int(a.length()))) return true;
            dmsg("%d/%s check_error \n", __LINE__, __func__);
            break;
        case FrameAssembler::Step::oversized:
            dmsg("%d/%s %s frame longer than %u bytes dropped\n", __LINE__, __func__, a.sizing().name,
                 unsigned(a.sizing().capacity));
            break;
        default: break;
        }
    }
    return false;
}

/* One receive run of a pooled link: takes a free buffer (exhausted: logs no_buf when given and
 * returns 0), assembles into it and marks a valid frame ready for the handler (1). While
 * drop() says so, valid frames are dropped and the buffer assembles the next one. */
template <class Pool>
int receive_into_pool(Pool &pool, SerialPort &port, const LinkSizing &sizing, void *worker, int (*drop)(),
                      const char *no_buf) {
    int idx = pool.get_new_buf();
    if (idx < 0) {
        if (no_buf) dmsg("%s\n", no_buf);
        worker_nap(worker, 10);
        return 0;
    }
    FrameAssembler a(sizing, pool.buffer(idx));
    while (receive_frame(port, a, worker)) {
        if (drop && drop()) continue;
        if (!pool.push(idx, a.length())) dmsg("%d/%s  -push failed--- \r\n", __LINE__, __func__);
        return 1;
    }
    pool.free_buf(idx);
    return 0;
}

} // namespace links
