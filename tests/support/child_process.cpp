/*
 * Runs a function in a forked child and gathers its output through a pipe while the parent waits
 * against deadlines. read_some appends each piece to out_, which wait_for_output searches and wait
 * drains before collecting the exit status. Once reaped_ is set the pid is no longer signalled, as
 * the system may reuse it.
 */
#include "support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace iot_test {
namespace {
// The monotonic clock keeps deadlines unaffected by changes to the system time.
int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}
} // namespace

int count_of(const std::string &hay, const std::string &needle) {
    int n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size()))
        ++n;
    return n;
}

ChildProcess::ChildProcess(const std::function<int()> &fn) {
    int p[2];
    if (pipe(p) != 0)
        return;
    // Empties the stdio buffers first; otherwise the child would inherit pending text and print it
    // again into the pipe.
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        close(p[0]);
        dup2(p[1], STDOUT_FILENO);
        dup2(p[1], STDERR_FILENO);
        close(p[1]);
        int rc = fn();
        fflush(nullptr);
        // Skips the exit handlers and static destructors inherited from the test process, which is
        // why the flush above is needed.
        _exit(rc);
    }
    // While the parent held a write end, its reads would never see end of file.
    close(p[1]);
    fd_ = p[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    if (fd_ >= 0)
        close(fd_);
}

// A time-out also returns true; false means the pipe has ended or failed, so callers watch the
// clock themselves.
bool ChildProcess::read_some(int timeout_ms) {
    if (fd_ < 0)
        return false;
    pollfd pfd{fd_, POLLIN, 0};
    int r = poll(&pfd, 1, timeout_ms);
    if (r <= 0)
        return r == 0;
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    out_.append(buf, (size_t)n);
    return true;
}

bool ChildProcess::wait_for_output(const std::string &text, int times, int timeout_ms) {
    int64_t end = now_ms() + timeout_ms;
    while (count_of(out_, text) < times) {
        int64_t left = end - now_ms();
        if (left <= 0 || !read_some((int)left))
            return count_of(out_, text) >= times;
    }
    return true;
}

int ChildProcess::wait(int timeout_ms) {
    int64_t end = now_ms() + timeout_ms;
    // Draining comes first because a child blocked on a full pipe could never exit.
    while (fd_ >= 0 && now_ms() < end)
        read_some((int)(end - now_ms()));
    if (!reaped_ && pid_ > 0) {
        while (now_ms() < end) {
            pid_t r = waitpid(pid_, &status_, WNOHANG);
            if (r == pid_) {
                reaped_ = true;
                break;
            }
            usleep(10 * 1000);
        }
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            reaped_ = true;
        }
    }
    return status_;
}

void ChildProcess::kill(int sig) {
    if (pid_ > 0 && !reaped_)
        ::kill(pid_, sig);
}

} // namespace iot_test
