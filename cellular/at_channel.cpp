/*
 * The service's AT channel on /dev/smd7.
 *
 * exec_at holds at_smd7_mutex for the whole exchange: open, one write, then reads until the
 * modem's answer (the echo of the command is kept in the buffer and reading goes on behind it)
 * or a quiet period; a port whose modem side hung up ends the exchange with what was read.
 * The port is opened and closed per command. exec_at_timeout is the same exchange without the
 * lock and with the caller's wait.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/select.h>
#include <unistd.h>

#include "cellular/cellular_internal.h"
#include "cellular/identity.h"
#include "core/thread.h"
#include "platform/host/os/iot_os.h"

namespace {

mutex_type at_smd7_mutex = nullptr;
std::once_flag g_lock_once;
constexpr int kWaitSeconds = 2;

bool is_echo(const char *chunk, int len, const char *cmd) {
    size_t cmd_len = std::strlen(cmd);
    if (cmd_len <= 3)
        return false;
    size_t n = cmd_len - 3;
    return static_cast<size_t>(len) >= n && std::strncmp(chunk, cmd, n) == 0;
}

int exchange(const char *cmd, char *buf, int size, int seconds, bool trace_timeout, const char *caller) {
    char path[512];
    if (!iot_map_path("/dev/smd7", path, sizeof(path)))
        path[0] = '\0';
    int fd = path[0] ? open(path, O_RDWR | O_NONBLOCK | O_NOCTTY) : -1;
    if (fd < 0) {
        CELL_LOG("%d/%s -- open[%s] failed\n", __LINE__, caller, "/dev/smd7");
        return 0;
    }
    int result = static_cast<int>(write(fd, cmd, std::strlen(cmd)));
    int used = 0;
    for (;;) {
        fd_set rd;
        FD_ZERO(&rd);
        FD_SET(fd, &rd);
        timeval tv{seconds, 0};
        int r = select(fd + 1, &rd, nullptr, nullptr, &tv);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            if (r == 0 && trace_timeout)
                CELL_LOG("%d/%s --%s---\n", __LINE__, caller, cmd);
            break;
        }
        /* One byte stays free so the callers' substring searches always find a terminator. */
        int room = size - used - 1;
        if (room <= 0)
            break;
        ssize_t n = read(fd, buf + used, static_cast<size_t>(room));
        if (n == 0)
            break; /* readable yet empty: the modem side hung up; keep what was read */
        if (n < 0) {
            result = static_cast<int>(n);
            if (errno != EAGAIN && errno != EINTR)
                break; /* the port failed: waiting again would spin */
            continue;
        }
        result = static_cast<int>(n);
        if (is_echo(buf + used, static_cast<int>(n), cmd)) {
            used += static_cast<int>(n);
            continue;
        }
        break;
    }
    close(fd);
    return result;
}

} // namespace

namespace cellular {
void create_at_lock() {
    std::call_once(g_lock_once, [] { at_smd7_mutex = Thread_create_mutex(); });
}
} // namespace cellular

extern "C" int exec_at(const char *cmd, char *buf, int size) {
    cellular::create_at_lock();
    Thread_lock_mutex(at_smd7_mutex);
    int r = 0;
    if (!cmd || !buf || size <= 1)
        CELL_LOG("%d/%s --\n", __LINE__, __func__);
    else
        r = exchange(cmd, buf, size, kWaitSeconds, false, __func__);
    Thread_unlock_mutex(at_smd7_mutex);
    return r;
}

extern "C" int exec_at_timeout(const char *cmd, char *buf, int size, int seconds) {
    if (!cmd || !buf || size <= 1) {
        CELL_LOG("%d/%s --\n", __LINE__, __func__);
        return 0;
    }
    return exchange(cmd, buf, size, seconds, true, __func__);
}
