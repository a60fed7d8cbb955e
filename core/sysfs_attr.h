/*
 * Writes to kernel attribute files (sysfs, procfs): the existing file is opened for writing
 * and the bytes go out in one write(2), which is how the kernel takes an attribute. The
 * whole-file rewrites of core/files.h (temporary file and rename) cannot work there. On host
 * builds the path is mapped below the sandbox root, where the file is created when missing so
 * the last value written stays readable.
 */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when all len bytes were written, else 0 (errno kept). */
int iot_attr_write(const char *path, const void *data, size_t len);
/* The same, telling the failures apart: 1 written, 0 the write failed, -1 the file could not
 * be opened (errno kept). */
int iot_attr_write_status(const char *path, const void *data, size_t len);
/* The text without its terminator. */
int iot_attr_write_text(const char *path, const char *text);
/* Reads at most size - 1 bytes and terminates them: the count read, -1 when the file cannot
 * be opened or read. */
int iot_attr_read(const char *path, char *buf, size_t size);

#ifdef __cplusplus
}

#include <mutex>
#include <string>

/* An attribute read again and again (a sensor reading at 10 Hz): the file stays open and each
 * read is one pread(2) from its start, which makes the kernel show the current value. A failed
 * read closes the file and opens it once more before it gives up; a new path (the device was
 * found under another number) opens the new file. Thread-safe. */
class IotKeptAttr {
public:
    ~IotKeptAttr();
    /* As iot_attr_read. */
    int read(const char *path, char *buf, size_t size);

private:
    bool open_locked(const char *mapped);
    std::mutex mu_;
    std::string path_;
    int fd_ = -1;
};
#endif
