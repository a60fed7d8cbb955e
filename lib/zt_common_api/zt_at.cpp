/*
 * The module library's own AT exchange on /dev/smd7: one open, one command, answers read one
 * second at a time until a final answer. It does not take the service's AT lock.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include "lib/zt_common_api/zt_internal.h"
#include "platform/host/os/iot_os.h"

namespace {

bool final_answer(const char *chunk, zt_at_kind kind) {
    if (std::strstr(chunk, "OK"))
        return true;
    if (kind == ZT_AT_SIM)
        return std::strstr(chunk, "+CME ERROR") != nullptr;
    if (kind == ZT_AT_NETWORK)
        return std::strstr(chunk, "ERROR") != nullptr;
    return false;
}

} // namespace

extern "C" int zt_at_exchange(const char *cmd, char *resp, zt_at_kind kind) {
    if (!cmd || !resp)
        return -1;
    char path[256];
    if (!iot_map_path("/dev/smd7", path, sizeof(path)))
        return -1;
    int fd = open(path, O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    char line[64];
    int n = std::snprintf(line, sizeof(line), "%s\r\n", cmd);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(line)) {
        close(fd);
        return -1;
    }
    if (write(fd, line, static_cast<size_t>(n)) != n) {
        close(fd);
        return -1;
    }
    int result = 1;
    for (;;) {
        fd_set rd;
        FD_ZERO(&rd);
        FD_SET(fd, &rd);
        timeval tv{1, 0};
        int r = select(fd + 1, &rd, nullptr, nullptr, &tv);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            result = -1;
            break;
        }
        if (r == 0) {
            result = 1;
            break;
        }
        /* Read 128-byte chunks while full chunks keep coming; each replaces the last. */
        bool done = false;
        ssize_t got;
        do {
            std::memset(resp, 0, ZT_AT_RESP_LEN);
            got = read(fd, resp, ZT_AT_RESP_LEN - 1);
            if (got > 0 && final_answer(resp, kind))
                done = true;
        } while (!done && got == ZT_AT_RESP_LEN - 1);
        if (done) {
            result = 0;
            break;
        }
    }
    close(fd);
    return result;
}
