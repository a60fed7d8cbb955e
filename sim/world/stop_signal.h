/*
 * A stop signal that a waiting thread can poll beside its own descriptor: the simulator's
 * threads sleep until data comes or they are told to stop, instead of waking every few
 * hundred milliseconds to look at a flag. Once raised it stays raised (every later poll sees
 * it at once) until reset.
 */
#pragma once

namespace sim {

class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal &) = delete;
    StopSignal &operator=(const StopSignal &) = delete;

    /* The descriptor to poll for POLLIN; readable once raised. */
    int fd() const { return fd_; }
    void raise();
    void reset();
    /* Waits up to timeout_ms (-1: no limit) for fd readable or the signal; returns 1 when fd is
     * readable, 0 on time-out or when the signal is raised, -1 on error. fd < 0: the signal only. */
    int wait(int fd, int timeout_ms) const;
    bool raised() const;

private:
    int fd_;
};

} // namespace sim
