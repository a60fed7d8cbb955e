/*
 * The receive step shared by the three links: read bytes from the port into an assembler
 * until one valid frame is complete. A gap longer than the link's byte wait drops a partial
 * frame; noise is skipped; oversized and invalid frames are logged and dropped. Between
 * frames the reader waits without a time limit (woken by data, a close or the worker's stop),
 * since there is no partial frame a gap could drop. A port whose peer hung up is opened again
 * after a back-off (reopen_after_hang_up).
 */
#pragma once

#include "core/log.h"
#include "links/assembler.h"
#include "links/frame.h"
#include "links/serial_port.h"
#include "links/worker.h"

namespace links {

/* Back-off between attempts to open a hung-up port again: doubles from the first to the last. */
constexpr uint32_t kReopenFirstMs = 100;
constexpr uint32_t kReopenLastMs = 5000;

/* Waits with the back-off above and tries to open the hung-up port again, until it is open,
 * someone else opened or closed it, or the worker is asked to stop. true when it is open. */
inline bool reopen_after_hang_up(SerialPort &port, void *worker) {
    for (uint32_t wait = kReopenFirstMs;; wait = wait * 2 < kReopenLastMs ? wait * 2 : kReopenLastMs) {
        if (!worker_nap(worker, wait)) return false;
        if (!port.hung_up()) return port.is_open();
        if (port.reopen_if_hung_up()) {
            mlog(IOT_LOG_DEBUG, "%s opened again after its peer hung up\n", port.device());
            return true;
        }
    }
}

/* true with a valid frame of a.length() bytes in a.buffer(); false when the worker is asked
 * to stop or the port is not open (after waiting out one byte time). */
inline bool receive_frame(SerialPort &port, FrameAssembler &a, void *worker) {
    a.reset();
    const uint32_t wait = a.sizing().byte_wait_ms;
    while (keep_running(worker)) {
        if (!port.is_open()) {
            if (port.hung_up())
                reopen_after_hang_up(port, worker);
            else
                port.wait_open(wait); /* closed on purpose: go on as soon as it is opened again */
            return false;
        }
        uint8_t b = 0;
        if (!port.read_byte(&b, a.pos() == 0 ? SerialPort::kWaitForever : wait, worker_stop_fd(worker))) {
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
