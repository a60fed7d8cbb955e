/* Serial port set-up, write path and byte reads shared by the three links. */
#include "links/serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/host/os/iot_os.h"

namespace links {

int configure_raw_port(int fd, speed_t speed) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return -1;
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

bool SerialPort::open() {
    close();
    std::unique_lock<std::shared_mutex> fd_lock(fd_mu_);
    std::string path = iot_path(device_);
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    if (fd == 0) { /* 0 means "not open" here: move the port off descriptor 0 */
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
        ::close(fd);
        if (moved < 0) return false;
        fd = moved;
    }
    if (configure_raw_port(fd, speed_) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    fd_.store(fd, std::memory_order_release);
    return true;
}

void SerialPort::close() {
    std::lock_guard<std::mutex> lk(write_mu_);
    std::unique_lock<std::shared_mutex> fd_lock(fd_mu_);
    int fd = fd_.exchange(0, std::memory_order_acq_rel);
    if (fd > 0) ::close(fd);
}

int SerialPort::write(const uint8_t *data, int len) {
    if (!data || len <= 0) return 0;
    std::lock_guard<std::mutex> lk(write_mu_);
    std::shared_lock<std::shared_mutex> fd_lock(fd_mu_);
    int fd = fd_.load(std::memory_order_acquire);
    if (fd <= 0) return 0;
    tcflush(fd, TCIFLUSH);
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

int SerialPort::read_byte(uint8_t *out, uint32_t wait_ms) {
    if (!out) return 0;
    constexpr uint32_t kSliceMs = 100;
    uint32_t waited = 0;
    for (;;) {
        std::shared_lock<std::shared_mutex> fd_lock(fd_mu_);
        int fd = fd_.load(std::memory_order_acquire);
        if (fd <= 0) return 0;
        uint32_t slice = wait_ms - waited < kSliceMs ? wait_ms - waited : kSliceMs;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, int(slice));
        if (r > 0 && (p.revents & POLLIN)) return ::read(fd, out, 1) == 1 ? 1 : 0;
        if (r > 0) {
            /* A hung-up peer reports readiness at once: wait out the slice instead of spinning. */
            fd_lock.unlock();
            iot_sleep_ms(slice);
        }
        waited += slice;
        if (waited >= wait_ms) return 0;
    }
}

} // namespace links
