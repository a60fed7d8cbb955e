/*
 * Generic file functions and the one atomic whole-file writer every rewrite goes through.
 *
 * State: g_atomic_write_mutex, held for the whole of every atomic write. Each file has one
 * fixed temporary name, "<path>.tmp", so two writers of one file must never share it at the
 * same time; and a write cut short (power loss, kill) leaves at most that one file, which
 * the next write of the same file replaces.
 */
#include "core/files.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/device_io.h"
#include "platform/host/os/iot_os.h"

namespace {

constexpr size_t kPathMax = 512;

std::mutex g_atomic_write_mutex;

// write may accept only part of the data, so the loop advances by what was taken until nothing is
// left. A call interrupted by a signal is repeated; any other error, or a write of 0 bytes, ends
// it with false.
bool write_all(int fd, const void *data, size_t len) {
    const auto *p = static_cast<const unsigned char *>(data);
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= (size_t)n;
    }
    return true;
}

// A rename changes the directory, so the directory needs its own fsync for the new name to survive
// a power cut. "/a/b" gives "/a", "/b" gives "/", and a name without a slash gives ".". Failures
// are ignored because the new file is already in place.
void sync_parent_dir(const char *path) {
    char dir[kPathMax];
    snprintf(dir, sizeof dir, "%s", path);
    char *slash = strrchr(dir, '/');
    if (slash == dir)
        slash[1] = '\0';
    else if (slash)
        *slash = '\0';
    else
        snprintf(dir, sizeof dir, ".");
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Reads until len bytes, end of file or an error; after an error midway the bytes read so far
// still count. No terminator is added, so callers that want text must leave room for one and set
// it themselves.
int read_upto(const char *path, void *buf, int len) {
    if (!buf || len <= 0)
        return 0;
    int fd = iot_open_device(path, O_RDONLY);
    if (fd < 0)
        return 0;
    int got = 0;
    while (got < len) {
        ssize_t n = read(fd, static_cast<char *>(buf) + got, (size_t)(len - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (int)n;
    }
    close(fd);
    return got;
}

} // namespace

extern "C" {

int iot_write_file_atomic(const char *path, const void *data, size_t len) {
    if (!path || (!data && len))
        return 0;
    char mapped[kPathMax];
    if (!iot_map_path(path, mapped, sizeof mapped) || !mapped[0])
        return 0;
    char tmp[kPathMax + 16];
    if (snprintf(tmp, sizeof tmp, "%s.tmp", mapped) >= (int)sizeof tmp)
        return 0;
    std::lock_guard<std::mutex> lock(g_atomic_write_mutex);
    /* O_NOFOLLOW: a link planted at the temporary name is never written through. */
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return 0;
    struct stat st;
    // An existing target keeps its permission bits, a new one gets 0644. They are set with fchmod
    // because the mode given to open is reduced by the umask and has no effect on a leftover
    // temporary file.
    mode_t mode = stat(mapped, &st) == 0 ? (st.st_mode & 07777) : 0644;
    bool ok = fchmod(fd, mode) == 0;
    // The data must be on disk before the rename; otherwise a power cut could leave the new name
    // pointing to incomplete content.
    ok = ok && write_all(fd, data, len) && fsync(fd) == 0;
    // close stands first so that it runs even when an earlier step failed, and its own error also
    // prevents the rename.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp, mapped) == 0;
    if (!ok) {
        unlink(tmp);
        return 0;
    }
    sync_parent_dir(mapped);
    return 1;
}

int write_buf2file(const char *path, const void *data, int len) {
    if (!path || !data || len < 0)
        return 0;
    if (!iot_write_file_atomic(path, data, (size_t)len))
        return 0;
    iot_platform_sync();
    return 1;
}

int rewrite_buf2file(const char *path, const char *text) {
    if (!text)
        return 0;
    return write_buf2file(path, text, (int)strlen(text));
}

int read_file2buf(const char *path, void *buf, int len) { return read_upto(path, buf, len); }

int get_file_buf(const char *path, void *buf, int len) { return read_upto(path, buf, len); }

int set_file_buf(const char *path, const char *format, ...) {
    if (!path || !format)
        return 0;
    char text[4096];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (n < 0)
        return 0;
    // vsnprintf returns the length the whole text would need, not what fitted: for 5000 characters
    // n is 5000, but only 4095 are in the buffer and get written. Such a cut text still counts as
    // success.
    size_t len = (size_t)n < sizeof text ? (size_t)n : sizeof text - 1;
    return iot_write_file_atomic(path, text, len);
}

int check_file_exist(const char *path) {
    if (!path)
        return 0;
    char mapped[kPathMax];
    struct stat st;
    return iot_map_path(path, mapped, sizeof mapped) && stat(mapped, &st) == 0;
}

int check_file_empty(const char *path) {
    if (!path)
        return 0;
    int fd = iot_open_device(path, O_RDONLY);
    if (fd < 0)
        return -1;
    unsigned char first = 0;
    ssize_t n = read(fd, &first, 1);
    close(fd);
    return (n != 1 || first == 0xFF) ? 0 : 1;
}

// The callers pass their own function name and line, so the printed message names the public
// function that was called.
static int remove_named(const char *func, int line, const char *path) {
    if (!path)
        return 0;
    char mapped[kPathMax];
    struct stat st;
    // stat follows symbolic links, so a link whose target is gone is reported as not existing and
    // stays in place.
    if (!iot_map_path(path, mapped, sizeof mapped) || stat(mapped, &st) != 0) {
        printf("%d/%s:%s does not exist!\n", line, func, path);
        return 0;
    }
    if (remove(mapped) != 0) {
        printf("%d/%s:%s delete failed!\n", line, func, path);
        return 0;
    }
    return 1;
}

int remove_file(const char *path) { return remove_named(__func__, __LINE__, path); }

int system_remove_file(const char *path) { return remove_named(__func__, __LINE__, path); }

int get_filesize(const char *path) {
    int fd = iot_open_device(path, O_RDONLY);
    if (fd < 0)
        return 0;
    struct stat st;
    // An empty file also gives 0; only the printed line tells it from one that could not be
    // opened.
    int size = fstat(fd, &st) == 0 ? (int)st.st_size : 0;
    close(fd);
    printf(" fs_size=%d\r\n", size);
    return size;
}

} // extern "C"
