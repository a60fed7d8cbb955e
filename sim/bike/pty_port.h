/*
 * A pseudo-terminal standing in for one of the box's UARTs: the master end belongs to the
 * simulated peer, the slave's name is linked at <root>/dev/ttyHSLn where the box opens it.
 * The peer keeps a slave descriptor open itself so that the box closing and reopening its
 * port never hangs up the master.
 */
#pragma once

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <string>

#include "links/assembler.h"
#include "links/frame.h"

namespace sim {

class PtyPort {
public:
    PtyPort() = default;
    ~PtyPort() { close(); }
    PtyPort(const PtyPort &) = delete;
    PtyPort &operator=(const PtyPort &) = delete;

    /* Creates the pty (raw) and links its slave at root + device ("/dev/ttyHSL1"). */
    bool open(const std::string &root, const std::string &device);
    void close();
    int master() const { return master_; }
    const std::string &link_path() const { return link_; }

    /* Writes all bytes (paced at baud when pace_baud > 0: ten bit times per byte). */
    bool write(const uint8_t *data, size_t len, uint32_t pace_baud = 0);
    /* Waits up to wait_ms for input; bytes read into buf (0 on time-out, -1 on error). */
    int read(uint8_t *buf, size_t cap, int wait_ms);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string link_;
    std::mutex write_mu_;
};

/* Reads the box's bytes while running, assembles them with the box's own assembler and calls
 * on_frame(frame, len) for each valid frame. A 100 ms gap drops a partial frame. */
template <class Fn>
void pump_frames(PtyPort &port, links::FrameAssembler &a, const std::atomic<bool> &running, Fn &&on_frame) {
    uint8_t in[256];
    while (running.load()) {
        int n = port.read(in, sizeof in, 100);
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
