/* Launcher log: one line per call, written with one write() so parent and child never mix. */
#include "launcher/launcher_log.h"

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace launcher {
namespace {
int g_fd = STDERR_FILENO;
}

bool open_log(const char *path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    g_fd = fd;
    return true;
}

void logf(const char *fmt, ...) {
    char line[1024];
    int n = snprintf(line, sizeof line, "iot-launcher[%d]: ", (int)getpid());
    va_list ap;
    va_start(ap, fmt);
    size_t avail = sizeof line - (size_t)n - 1; /* room for the line end */
    int m = vsnprintf(line + n, avail, fmt, ap);
    va_end(ap);
    size_t kept = m < 0 ? 0 : ((size_t)m < avail ? (size_t)m : avail - 1);
    size_t len = (size_t)n + kept;
    line[len++] = '\n';
    ssize_t w = write(g_fd, line, len);
    (void)w;
}

} // namespace launcher
