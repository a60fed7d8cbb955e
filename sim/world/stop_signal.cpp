/* StopSignal on an eventfd (stop_signal.h). */
#include "sim/world/stop_signal.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace sim {

StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (fd_ >= 0)
        close(fd_);
}

void StopSignal::raise() {
    uint64_t one = 1;
    if (write(fd_, &one, sizeof one) < 0) {
        // The counter cannot overflow with ones; a failure leaves it raised already.
    }
}

void StopSignal::reset() {
    uint64_t v;
    // The first read sets the counter back to 0; the next fails because the descriptor is
    // non-blocking, which ends the loop.
    while (read(fd_, &v, sizeof v) > 0) {
    }
}

bool StopSignal::raised() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

int StopSignal::wait(int fd, int timeout_ms) const {
    pollfd p[2] = {{fd_, POLLIN, 0}, {fd, POLLIN, 0}};
    for (;;) {
        // Polling does not consume the signal, so one raise() reaches every waiter. An interrupted
        // poll starts again with the full time-out.
        int r = poll(p, fd >= 0 ? 2 : 1, timeout_ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return r;
        // Looked at first, so a stop wins over waiting data.
        if (p[0].revents)
            return 0;
        return 1;
    }
}

} // namespace sim
