/* Pseudo-terminal ends of the simulated serial peers (see pty_port.h). */
#include "sim/world/pty_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace sim {

bool PtyPort::open(const std::string &root, const std::string &device) {
    close();
    wake_.reset();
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

namespace {

int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleep_until_ns(int64_t t) {
    timespec ts{time_t(t / 1'000'000'000), long(t % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

/* A kernel wake-up can come this late; the end of a transfer is waited out on the clock
 * from here so that a short transfer keeps its wire time too. */
constexpr int64_t kWakeMarginNs = 100'000;

} // namespace

bool PtyPort::write_all(const uint8_t *data, size_t len) {
    size_t done = 0;
    while (done < len) {
        ssize_t n = ::write(master_, data + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool PtyPort::write(const uint8_t *data, size_t len, uint32_t pace_baud) {
    std::lock_guard<std::mutex> lk(write_mu_);
    if (master_ < 0) return false;
    if (!pace_baud) return write_all(data, len);
    /* Byte i has fully arrived on the wire ten bit times after byte i-1: it is handed to the
     * pty at start + (i + 1) * byte time. Deadlines are absolute, so a late wake-up delays a
     * byte but never the ones after it; whatever fell due meanwhile goes in one write. */
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    const int64_t byte_ns = 10'000'000'000LL / pace_baud;
    const int64_t start = monotonic_ns();
    const int64_t end = start + int64_t(len) * byte_ns;
    size_t done = 0;
    while (done < len) {
        if (done + 1 < len) {
            sleep_until_ns(start + int64_t(done + 1) * byte_ns);
        } else { /* the last byte: sleep close to the end, then wait it out exactly */
            if (end - kWakeMarginNs > monotonic_ns()) sleep_until_ns(end - kWakeMarginNs);
            while (monotonic_ns() < end) {
            }
        }
        int64_t now = monotonic_ns();
        size_t due = now >= end ? len : size_t((now - start) / byte_ns);
        if (due <= done) continue;
        if (!write_all(data + done, due - done)) return false;
        done = due;
    }
    return true;
}

int PtyPort::read(uint8_t *buf, size_t cap, int wait_ms, std::unique_lock<std::mutex> *handling) {
    if (master_ < 0) return -1;
    int r = wake_.wait(master_, wait_ms);
    if (r <= 0) return r;
    if (handling) handling->lock();
    ssize_t n = ::read(master_, buf, cap);
    if (n < 0 && (errno == EAGAIN || errno == EINTR || errno == EIO)) return 0;
    return int(n);
}

void PtyPort::drop_unread_by_box() {
    if (slave_ >= 0) tcflush(slave_, TCIFLUSH);
}

int PtyPort::unread_by_box() const {
    int n = 0;
    return slave_ >= 0 && ioctl(slave_, FIONREAD, &n) == 0 ? n : 0;
}

int PtyPort::unread_by_peer() const {
    int n = 0;
    return master_ >= 0 && ioctl(master_, FIONREAD, &n) == 0 ? n : 0;
}

} // namespace sim
