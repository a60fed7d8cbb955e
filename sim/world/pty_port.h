/*
 * A pseudo-terminal standing in for one of the box's serial ports (a UART or the modem's AT
 * port): the master end belongs to the simulated peer, the slave's name is linked at
 * <root>/dev/<name> where the box opens it.
 * The peer keeps a slave descriptor open itself so that the box closing and reopening its
 * port never hangs up the master.
 */
#pragma once

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <string>

#include "sim/world/stop_signal.h"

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

    /* Writes all bytes. Paced (pace_baud > 0) the bytes reach the box as they would arrive
     * over a wire at that speed, ten bit times each, and the call returns when the last one
     * has arrived: a paced transfer takes its wire time. */
    bool write(const uint8_t *data, size_t len, uint32_t pace_baud = 0);
    /* Waits up to wait_ms (-1: no limit) for input; bytes read into buf (0 on time-out or
     * after wake(), -1 on error). With `handling`, input that came is read only once the
     * lock is taken, and the caller keeps it while it handles what it read: whoever takes
     * the lock and then finds nothing unread knows every byte the box wrote was handled. */
    int read(uint8_t *buf, size_t cap, int wait_ms, std::unique_lock<std::mutex> *handling = nullptr);
    /* Ends every wait of read() at once, now and later, until the port is opened again: the
     * reader's stop. */
    void wake() { wake_.raise(); }
    /* Drops what the peer wrote and the box has not read yet. */
    void drop_unread_by_box();
    /* Bytes the peer wrote that the box has not read yet (0 when not open). */
    int unread_by_box() const;
    /* Bytes the box wrote that the peer has not read yet (0 when not open). */
    int unread_by_peer() const;

private:
    bool write_all(const uint8_t *data, size_t len);

    int master_ = -1;
    int slave_ = -1;
    std::string link_;
    std::mutex write_mu_;
    StopSignal wake_;
};

} // namespace sim
