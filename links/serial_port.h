/*
 * One serial port of the box: the raw 8N1 set-up shared by the three links, the write path
 * (under the port's write mutex) and byte reads.
 *
 * Reads block until data arrives, the wait runs out, the port is closed, or the caller's stop
 * descriptor becomes readable; there is no time slice. What is there is read in one call into
 * a small buffer and handed out a byte at a time, so the assembler above still sees bytes and
 * its byte waits. A write leaves unread input alone: a peer frame may cross a write of the
 * box (the peer sends on its own, e.g. an unsolicited report), and throwing away its start
 * would lose it; the receive side finds frames by their start and check bytes and skips
 * what is not one. A close or open drops the buffer.
 *
 * A peer that hangs up (a pseudo-terminal whose master closed: readiness with nothing to read)
 * makes the reading call close the descriptor and mark the port hung up, instead of waking
 * again at once for ever; reopen_if_hung_up() then opens the device path again, which finds a
 * restarted peer. A deliberate close() or open() clears the mark. When the device path is a
 * link (host builds: the peer links its pseudo-terminal there), the hung-up port is opened
 * again only through a link made since it was opened: the old link still names the terminal
 * number of the peer that hung up, which the system may by then have given to another
 * process. A peer that comes back makes a new link.
 *
 * The descriptor is an atomic (0 = not open) because the reader threads, the writers and the
 * firmware update that closes and reopens the port run on different threads; reads and writes
 * hold the descriptor lock shared, open and close exclusively, so a descriptor is never closed
 * (and reused) under a reader. close() first wakes a reader blocked on the port through the
 * port's wake descriptor, so it never waits on a read.
 */
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <stdint.h>

namespace links {

class SerialPort {
public:
    /* A wait without end: only data, a close or the stop descriptor end it. */
    static constexpr uint32_t kWaitForever = UINT32_MAX;

    SerialPort(const char *device, speed_t speed);
    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    /* Opens device_ (through the OS boundary) and configures it. true on success; errno
     * tells why not. An open port is closed first. */
    bool open();
    void close();
    /* Closes the port and opens it again at speed: the hand-over path of a firmware update
     * that talks to the chip at another speed, and back. */
    bool reopen(speed_t speed);
    /* Opens the port again if it is still marked hung up (nobody opened or closed it since).
     * true when it is open afterwards. */
    bool reopen_if_hung_up();
    /* A port that could not be opened (its peer is away): marked as hung up, so its reader
     * keeps trying with the back-off of a hang-up and opens it once the peer is back. */
    void open_later();
    bool is_open() const { return fd_.load(std::memory_order_acquire) > 0 && closing_.load() == 0; }
    bool hung_up() const { return hung_up_.load(std::memory_order_acquire); }
    /* Waits up to ms until the port is open (again); true when it is. */
    bool wait_open(uint32_t ms);
    const char *device() const { return device_; }
    void set_speed(speed_t s) { speed_.store(s); }

    /* Writes everything; unread input stays. Bytes written; 0 when not open. */
    int write(const uint8_t *data, int len);
    /* Waits up to wait_ms (kWaitForever: no limit) for one byte. 1 with the byte in *out;
     * 0 on time-out, when not open, on a close, a hang-up, or when stop_fd (if >= 0) is
     * readable. */
    int read_byte(uint8_t *out, uint32_t wait_ms, int stop_fd = -1);

private:
    /* Waits for input and fills the buffer; false when nothing came. read_mu_ held. */
    bool fill(uint32_t wait_ms, int stop_fd);
    /* Closes fd after its peer hung up, unless the port moved on to another descriptor. */
    void close_hung_up(int fd);
    bool open_locked();
    /* True when the device path is still the very link the port was opened through. */
    bool same_link_as_opened(const char *path);

    const char *device_;
    std::atomic<speed_t> speed_;
    std::atomic<int> fd_{0};
    std::atomic<int> closing_{0};
    std::atomic<bool> hung_up_{false};
    std::atomic<uint32_t> flush_gen_{0}; /* counts opens: a buffer of an older descriptor is dropped */
    /* The link the port was last opened through (fd_mu_ held exclusively to change). */
    struct LinkId {
        bool link = false;
        dev_t dev = 0;
        ino_t ino = 0;
        int64_t ctime_ns = 0;
    } opened_link_;
    bool stale_said_ = false; /* the stale link was logged since the hang-up */
    int wake_fd_ = -1;                   /* eventfd: close() wakes a blocked reader */
    std::mutex write_mu_;
    std::shared_mutex fd_mu_;
    std::mutex open_mu_; /* with open_cv_: an open wakes wait_open() */
    std::condition_variable open_cv_;

    std::mutex read_mu_; /* one reader at a time; guards the buffer below */
    uint8_t rx_[256] = {};
    uint32_t rx_pos_ = 0, rx_len_ = 0;
    uint32_t rx_gen_ = 0; /* flush_gen_ when the buffer was filled */
};

/* The raw set-up of an open descriptor (0 on success, -1 with errno). */
int configure_raw_port(int fd, speed_t speed);

} // namespace links
