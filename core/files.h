/*
 * Generic file functions. Paths are device paths (mapped below the sandbox root on host
 * builds) or paths relative to the working directory.
 *
 * Every whole-file rewrite goes through iot_write_file_atomic: the new content is written to
 * a temporary file beside the target, flushed to disk and renamed over the target, so a power
 * cut or a failed write leaves either the old or the new file, never a truncated one.
 */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Atomically replaces (or creates) path with len bytes of data: temporary file "<path>.tmp"
 * beside it, fsync, rename, directory fsync. 1 on success; 0 on failure, with the old file
 * and its content untouched and the temporary file removed. Writes are serialised inside, so
 * the one temporary name per file is never shared; a write cut short leaves at most that
 * file, replaced by the next write. */
int iot_write_file_atomic(const char *path, const void *data, size_t len);

/* Replace the file with a text / len bytes, then flush the file systems. 1 on success, 0 for
 * a null argument or a failed write. */
int rewrite_buf2file(const char *path, const char *text);
int write_buf2file(const char *path, const void *data, int len);
/* Read at most len bytes; the count read, 0 on failure. */
int read_file2buf(const char *path, void *buf, int len);
int get_file_buf(const char *path, void *buf, int len);
/* Replace the file with formatted text (at most 4095 characters). 1, or 0 on failure. */
int set_file_buf(const char *path, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* 1 when the path exists, else 0. */
int check_file_exist(const char *path);
/* -1 when it cannot be opened, 0 when the first byte cannot be read or is 0xFF (or for a
 * null path), 1 otherwise. */
int check_file_empty(const char *path);
/* 1 when removed; 0 after printing why not. */
int remove_file(const char *path);
int system_remove_file(const char *path);
/* Size in bytes (prints " fs_size=%d\r\n"), 0 when the file cannot be opened. */
int get_filesize(const char *path);

#ifdef __cplusplus
}
#endif
