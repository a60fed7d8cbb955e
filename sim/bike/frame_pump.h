/* Frames the box writes to a simulated serial peer, assembled with the box's own assembler. */
#pragma once

#include <atomic>

#include "links/assembler.h"
#include "links/frame.h"
#include "sim/world/pty_port.h"

namespace sim {

/* Reads the box's bytes while running, assembles them with the box's own assembler and calls
 * on_frame(frame, len) for each valid frame. A 100 ms gap drops a partial frame; between frames
 * the reader sleeps until the box writes or the port is woken for the stop (PtyPort::wake). */
template <class Fn>
void pump_frames(PtyPort &port, links::FrameAssembler &a, const std::atomic<bool> &running, Fn &&on_frame) {
    uint8_t in[256];
    while (running.load()) {
        int n = port.read(in, sizeof in, a.pos() > 0 ? 100 : -1);
        if (n < 0) break;
        if (n == 0) {
            a.reset();
            continue;
        }
        for (int i = 0; i < n; ++i) {
            if (a.feed(in[i]) != links::FrameAssembler::Step::complete) continue;
            if (links::frame_check(a.buffer(), a.length()) == links::FrameCheck::ok) on_frame(a.buffer(), size_t(a.length()));
        }
    }
}

} // namespace sim
