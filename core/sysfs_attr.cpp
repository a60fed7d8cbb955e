/*
 * Moves small values to and from device and attribute files, repeating a call only when a signal
 * interrupted it. The free functions open and close the file on each call, while the class keeps
 * one descriptor together with the mapped path it belongs to, both guarded by its mutex. The
 * readers empty the caller's buffer before opening anything, so a failed open leaves an empty
 * string.
 */
#include "core/sysfs_attr.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/device_io.h"
#include "platform/host/os/iot_os.h"

extern "C" {

// Only status 1 counts as success; passing the status on would make -1 look true.
int iot_attr_write(const char *path, const void *data, size_t len) { return iot_attr_write_status(path, data, len) == 1; }

int iot_attr_write_status(const char *path, const void *data, size_t len) {
    if (!path || (!data && len))
        return -1;
    char mapped[512];
    if (!iot_map_path(path, mapped, sizeof mapped) || !mapped[0])
        return -1;
    int flags = O_WRONLY | O_TRUNC | O_CLOEXEC;
#ifdef IOT_HOST_BUILD
    flags |= O_CREAT;
#endif
    int fd = open(mapped, flags, 0644);
    if (fd < 0)
        return -1;
    ssize_t n;
    do {
        n = write(fd, data, len);
    } while (n < 0 && errno == EINTR);
    // close() may change errno, and callers are promised the one from write().
    int saved = errno;
    close(fd);
    errno = saved;
    // A short write counts as failed and the rest is not sent, since the kernel would take a
    // second write as a separate value.
    return n == (ssize_t)len ? 1 : 0;
}

int iot_attr_write_text(const char *path, const char *text) {
    return text ? iot_attr_write(path, text, strlen(text)) : 0;
}

int iot_attr_read(const char *path, char *buf, size_t size) {
    if (!path || !buf || size == 0)
        return -1;
    buf[0] = '\0';
    int fd = iot_open_device(path, O_RDONLY);
    if (fd < 0)
        return -1;
    ssize_t n;
    do {
        n = read(fd, buf, size - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n < 0)
        return -1;
    buf[n] = '\0';
    return (int)n;
}

} // extern "C"

IotKeptAttr::~IotKeptAttr() {
    if (fd_ >= 0)
        close(fd_);
}

// Call with mu_ held. Failure leaves fd_ at -1 and path_ empty, so the next read opens again.
bool IotKeptAttr::open_locked(const char *mapped) {
    if (fd_ >= 0)
        close(fd_);
    fd_ = open(mapped, O_RDONLY | O_CLOEXEC);
    path_ = fd_ >= 0 ? mapped : "";
    return fd_ >= 0;
}

int IotKeptAttr::read(const char *path, char *buf, size_t size) {
    if (!path || !buf || size == 0)
        return -1;
    buf[0] = '\0';
    /* Keyed by the mapped path: a host build's sandbox root may change under the same device path. */
    char mapped[512];
    if (!iot_map_path(path, mapped, sizeof mapped) || !mapped[0])
        return -1;
    std::lock_guard<std::mutex> lk(mu_);
    // Only a descriptor kept from an earlier call is worth reopening after a failed read; one
    // opened here is not retried.
    bool fresh = fd_ < 0 || path_ != mapped;
    if (fresh && !open_locked(mapped))
        return -1;
    auto pread_once = [&] {
        ssize_t n;
        do {
            n = pread(fd_, buf, size - 1, 0);
        } while (n < 0 && errno == EINTR);
        return n;
    };
    ssize_t n = pread_once();
    /* The file went bad (the driver was reloaded, the device is gone): once more, anew. */
    if (n < 0 && !fresh && open_locked(mapped))
        n = pread_once();
    if (n < 0) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        path_.clear();
        return -1;
    }
    buf[n] = '\0';
    return (int)n;
}
