/* AT port of the simulated modem (see at_port.h). */
#include "sim/modem/at_port.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace sim {
namespace {

void write_all(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

} // namespace

bool AtPort::start(const std::string &link_path) {
    link_ = link_path;
    char name[128] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
        return false;
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    unlink(link_.c_str());
    if (symlink(name, link_.c_str()) != 0) {
        close(master_);
        close(slave_);
        master_ = slave_ = -1;
        return false;
    }
    running_ = true;
    thread_ = std::thread(&AtPort::run, this);
    return true;
}

void AtPort::stop() {
    if (!running_.exchange(false))
        return;
    if (thread_.joinable())
        thread_.join();
    unlink(link_.c_str());
    close(master_);
    close(slave_);
    master_ = slave_ = -1;
}

void AtPort::reply(const std::string &cmd) {
    std::string echo_mode;
    {
        std::lock_guard<std::mutex> lk(modem_.mu);
        echo_mode = modem_.s.echo;
    }
    std::string answer = modem_.at(cmd);
    if (answer.empty())
        return; /* silent modem */
    tcflush(slave_, TCIFLUSH); /* answers nobody read belong to earlier commands */
    if (echo_mode == "joined") {
        write_all(master_, cmd + "\r" + answer);
        return;
    }
    if (echo_mode == "on") {
        write_all(master_, cmd + "\r");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    write_all(master_, answer);
}

void AtPort::run() {
    std::string pending;
    while (running_) {
        pollfd p{master_, POLLIN, 0};
        int r = poll(&p, 1, 100);
        if (r <= 0 || !(p.revents & POLLIN))
            continue;
        char buf[512];
        ssize_t n = read(master_, buf, sizeof(buf));
        if (n <= 0)
            continue;
        for (ssize_t i = 0; i < n; ++i) {
            char c = buf[i];
            if (c == '\r' || c == '\n') {
                if (!pending.empty())
                    reply(pending);
                pending.clear();
            } else if (pending.size() < 1024) {
                pending += c;
            }
        }
    }
}

} // namespace sim
