/* Pseudo-terminal ends of the simulated serial peers (see pty_port.h). */
#include "sim/world/pty_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace sim {

bool PtyPort::open(const std::string &root, const std::string &device) {
    close();
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) return false;
    char name[128];
    if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
        ::close(m);
        return false;
    }
    int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        ::close(m);
        return false;
    }
    termios t{};
    tcgetattr(s, &t);
    cfmakeraw(&t);
    tcsetattr(s, TCSANOW, &t);
    std::string dir = root + "/dev";
    mkdir(dir.c_str(), 0755);
    std::string link = root + device;
    unlink(link.c_str());
    if (symlink(name, link.c_str()) != 0) {
        ::close(s);
        ::close(m);
        return false;
    }
    master_ = m;
    slave_ = s;
    link_ = link;
    return true;
}

void PtyPort::close() {
    std::lock_guard<std::mutex> lk(write_mu_);
    if (!link_.empty()) unlink(link_.c_str());
    link_.clear();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = master_ = -1;
}

bool PtyPort::write(const uint8_t *data, size_t len, uint32_t pace_baud) {
    std::lock_guard<std::mutex> lk(write_mu_);
    if (master_ < 0) return false;
    const long byte_ns = pace_baud ? long(10'000'000'000LL / pace_baud) : 0;
    size_t done = 0;
    while (done < len) {
        size_t chunk = byte_ns ? 1 : len - done;
        ssize_t n = ::write(master_, data + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
        if (byte_ns) {
            timespec ts{0, byte_ns};
            nanosleep(&ts, nullptr);
        }
    }
    return true;
}

int PtyPort::read(uint8_t *buf, size_t cap, int wait_ms) {
    if (master_ < 0) return -1;
    pollfd p{master_, POLLIN, 0};
    int r = poll(&p, 1, wait_ms);
    if (r <= 0) return r;
    ssize_t n = ::read(master_, buf, cap);
    if (n < 0 && (errno == EAGAIN || errno == EINTR || errno == EIO)) return 0;
    return int(n);
}

void PtyPort::drop_unread_by_box() {
    if (slave_ >= 0) tcflush(slave_, TCIFLUSH);
}

} // namespace sim
