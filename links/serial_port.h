/*
 * One serial port of the box: the raw 8N1 set-up shared by the three links, the write path
 * (under the port's write mutex, discarding unread input first) and the one-byte read with a
 * readiness wait. The descriptor is an atomic (0 = not open) because the reader threads, the
 * writers and the firmware update that closes and reopens the port run on different threads;
 * reads and writes hold the descriptor lock shared, open and close exclusively, so a
 * descriptor is never closed (and reused) under a reader. Reads wait in short slices so a
 * close never waits long.
 */
#pragma once

#include <termios.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <stdint.h>

namespace links {

class SerialPort {
public:
    SerialPort(const char *device, speed_t speed) : device_(device), speed_(speed) {}

    /* Opens device_ (through the OS boundary) and configures it. true on success; errno
     * tells why not. An open port is closed first. */
    bool open();
    void close();
    bool is_open() const { return fd_.load(std::memory_order_acquire) > 0; }
    const char *device() const { return device_; }
    void set_speed(speed_t s) { speed_ = s; }

    /* Discards unread input, then writes everything. Bytes written; 0 when not open. */
    int write(const uint8_t *data, int len);
    /* Waits up to wait_ms for one byte. 1 with the byte in *out, else 0 (at once when not open). */
    int read_byte(uint8_t *out, uint32_t wait_ms);

private:
    const char *device_;
    speed_t speed_;
    std::atomic<int> fd_{0};
    std::mutex write_mu_;
    std::shared_mutex fd_mu_;
};

/* The raw set-up of an open descriptor (0 on success, -1 with errno). */
int configure_raw_port(int fd, speed_t speed);

} // namespace links
