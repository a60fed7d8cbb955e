/* Serial port set-up, write path and byte reads shared by the three links (see serial_port.h). */
#include "links/serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

#include "core/log.h"
#include "platform/host/os/iot_os.h"

namespace links {
namespace {

int64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

/* The link at path, or link = false when path is not a link. */
bool link_id(const char *path, dev_t *dev, ino_t *ino, int64_t *ctime_ns) {
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    *dev = st.st_dev;
    *ino = st.st_ino;
    *ctime_ns = int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return true;
}

// Reading an eventfd resets its counter, so the next read fails on the non-blocking descriptor and
// ends the loop.
void drain(int efd) {
    uint64_t v;
    while (::read(efd, &v, sizeof v) > 0) {
    }
}

} // namespace

int configure_raw_port(int fd, speed_t speed) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return -1;
    // Without ICANON bytes arrive without waiting for a line end; clearing ICRNL and IXON below
    // lets 0x0D, 0x11 and 0x13 through unchanged.
    t.c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE);
    t.c_oflag &= ~OPOST;
    t.c_cflag &= ~(CSTOPB | PARENB | CSIZE);
    t.c_cflag |= CLOCAL | CREAD | CS8;
    t.c_iflag &= ~(BRKINT | INPCK | ISTRIP | ICRNL | IXON);
    t.c_cc[VTIME] = 50;
    t.c_cc[VMIN] = 0;
    cfsetospeed(&t, speed);
    tcflush(fd, TCIFLUSH);
    return tcsetattr(fd, TCSANOW, &t);
}

SerialPort::SerialPort(const char *device, speed_t speed)
    : device_(device), speed_(speed), wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

SerialPort::~SerialPort() {
    close();
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool SerialPort::open_locked() {
    std::string path = iot_path(device_);
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    if (fd == 0) { /* 0 means "not open" here: move the port off descriptor 0 */
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
        ::close(fd);
        if (moved < 0) return false;
        fd = moved;
    }
    if (configure_raw_port(fd, speed_.load()) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    LinkId id;
    id.link = link_id(path.c_str(), &id.dev, &id.ino, &id.ctime_ns);
    opened_link_ = id;
    stale_said_ = false;
    flush_gen_.fetch_add(1, std::memory_order_acq_rel);
    hung_up_.store(false, std::memory_order_release);
    fd_.store(fd, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lk(open_mu_);
    }
    open_cv_.notify_all();
    return true;
}

bool SerialPort::wait_open(uint32_t ms) {
    std::unique_lock<std::mutex> lk(open_mu_);
    return open_cv_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return fd_.load() > 0; });
}

bool SerialPort::open() {
    close();
    std::unique_lock<std::shared_mutex> fd_lock(fd_mu_);
    return open_locked();
}

void SerialPort::close() {
    std::lock_guard<std::mutex> lk(write_mu_);
    // Raised before the wake-up, so a reader that returns and calls again is turned away by fill()
    // instead of taking fd_mu_ shared once more.
    closing_.fetch_add(1);
    if (wake_fd_ >= 0) {
        uint64_t one = 1;
        (void)!::write(wake_fd_, &one, sizeof one);
    }
    {
        std::unique_lock<std::shared_mutex> fd_lock(fd_mu_);
        int fd = fd_.exchange(0, std::memory_order_acq_rel);
        if (fd > 0) ::close(fd);
        hung_up_.store(false, std::memory_order_release);
        // With the exclusive lock held no reader is polling; a count left here would end the next
        // fill() at once.
        if (wake_fd_ >= 0) drain(wake_fd_);
    }
    closing_.fetch_sub(1);
}

bool SerialPort::reopen(speed_t speed) {
    set_speed(speed);
    return open();
}

bool SerialPort::same_link_as_opened(const char *path) {
    LinkId now;
    now.link = link_id(path, &now.dev, &now.ino, &now.ctime_ns);
    return opened_link_.link && now.link && now.dev == opened_link_.dev && now.ino == opened_link_.ino &&
           now.ctime_ns == opened_link_.ctime_ns;
}

bool SerialPort::reopen_if_hung_up() {
    std::lock_guard<std::mutex> lk(write_mu_);
    std::unique_lock<std::shared_mutex> fd_lock(fd_mu_);
    if (!hung_up_.load()) return fd_.load() > 0;
    const std::string path = iot_path(device_);
    if (same_link_as_opened(path.c_str())) {
        if (!stale_said_)
            mlog(IOT_LOG_DEBUG, "%s: the link still names the terminal of the peer that hung up; waiting for a new one\n",
                 device_);
        stale_said_ = true;
        return false;
    }
    return open_locked();
}

void SerialPort::open_later() {
    std::lock_guard<std::mutex> lk(write_mu_);
    std::unique_lock<std::shared_mutex> fd_lock(fd_mu_);
    if (fd_.load() > 0) return;
    hung_up_.store(true, std::memory_order_release);
    mlog(IOT_LOG_DEBUG, "%s: not open; tried again until its peer is back\n", device_);
}

void SerialPort::close_hung_up(int fd) {
    std::lock_guard<std::mutex> lk(write_mu_);
    std::unique_lock<std::shared_mutex> fd_lock(fd_mu_);
    if (fd_.load() != fd) return; /* closed or reopened meanwhile */
    fd_.store(0, std::memory_order_release);
    ::close(fd);
    hung_up_.store(true, std::memory_order_release);
    mlog(IOT_LOG_DEBUG, "%s: the peer hung up; port closed until it can be opened again\n", device_);
}

int SerialPort::write(const uint8_t *data, int len) {
    if (!data || len <= 0) return 0;
    std::lock_guard<std::mutex> lk(write_mu_);
    std::shared_lock<std::shared_mutex> fd_lock(fd_mu_);
    int fd = fd_.load(std::memory_order_acquire);
    if (fd <= 0) return 0;
    /* Unread input stays: a peer frame that began to arrive as the box writes is the reader's. */
    int done = 0;
    int idle_polls = 0;
    while (done < len) {
        ssize_t n = ::write(fd, data + done, size_t(len - done));
        if (n > 0) {
            done += int(n);
            idle_polls = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && idle_polls++ < 20) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        break;
    }
    return done;
}

bool SerialPort::fill(uint32_t wait_ms, int stop_fd) {
    // A close() starting just after this test is still noticed, because the wake descriptor stays
    // readable until close() gets fd_mu_ exclusively.
    if (closing_.load() != 0) return false;
    std::shared_lock<std::shared_mutex> fd_lock(fd_mu_);
    const int fd = fd_.load(std::memory_order_acquire);
    if (fd <= 0) return false;
    // One fixed deadline, so polls restarted after a signal do not lengthen the wait.
    const int64_t deadline = wait_ms == kWaitForever ? 0 : monotonic_ms() + wait_ms;
    pollfd p[3] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
        int timeout = -1;
        if (wait_ms != kWaitForever) {
            int64_t left = deadline - monotonic_ms();
            timeout = left > 0 ? int(left) : 0;
        }
        int r = poll(p, stop_fd >= 0 ? 3 : 2, timeout);
        if (r < 0 && errno == EINTR) continue;
        // A close or stop wins over data that is ready at the same moment; those bytes are left
        // unread in the kernel.
        if (r <= 0 || p[1].revents || (stop_fd >= 0 && p[2].revents)) return false;
        break;
    }
    ssize_t n = (p[0].revents & POLLIN) ? ::read(fd, rx_, sizeof rx_) : 0;
    if (n > 0) {
        // Read under the shared lock, which keeps open_locked() out, so the generation belongs to
        // the descriptor just read.
        rx_gen_ = flush_gen_.load(std::memory_order_acquire);
        rx_len_ = uint32_t(n);
        rx_pos_ = 0;
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    /* readiness with nothing to read (or a read error): the peer has gone */
    fd_lock.unlock();
    // Takes write_mu_ and then fd_mu_ exclusively, so the shared lock had to be released first or
    // this thread would block itself. The port may change hands in that gap, hence the descriptor
    // is passed for comparison.
    close_hung_up(fd);
    return false;
}

int SerialPort::read_byte(uint8_t *out, uint32_t wait_ms, int stop_fd) {
    if (!out) return 0;
    std::lock_guard<std::mutex> rl(read_mu_);
    // Refills when the buffer is used up or the port was opened again since it was filled. If
    // fill() reads 30 bytes, this call returns the first and the next 29 need no poll.
    if (rx_pos_ >= rx_len_ || rx_gen_ != flush_gen_.load(std::memory_order_acquire)) {
        rx_pos_ = rx_len_ = 0;
        if (!fill(wait_ms, stop_fd)) return 0;
    }
    *out = rx_[rx_pos_++];
    return 1;
}

} // namespace links
