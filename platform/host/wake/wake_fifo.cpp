/*
 * Builds the wake FIFO's path and posts one event code into it as decimal text, so code 6 travels
 * as the single byte "6".
 */
#include "platform/host/wake/wake_fifo.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "platform/host/os/iot_os.h"

extern "C" {

int wake_fifo_path(char *out, size_t size) {
#ifdef IOT_HOST_BUILD
    int n = snprintf(out, size, "%s%s", iot_root(), ZT_WAKE_FIFO);
#else
    int n = snprintf(out, size, "%s", ZT_WAKE_FIFO);
#endif
    // A length equal to size is already a failure, because the terminator displaced the last
    // character.
    return n > 0 && size_t(n) < size;
}

int wake_daemon_post(const char *root, int code) {
    char path[512], text[16];
    if (!root || snprintf(path, sizeof path, "%s%s", root, ZT_WAKE_FIFO) >= int(sizeof path))
        return 0;
    // Without O_NONBLOCK this open would hang until some reader opened the FIFO.
    int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int n = snprintf(text, sizeof text, "%d", code);
    ssize_t w;
    do {
        w = write(fd, text, size_t(n));
    } while (w < 0 && errno == EINTR);
    close(fd);
    return w == n;
}

} // extern "C"
