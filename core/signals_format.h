/*
 * Text building that is safe inside a signal handler: no stdio, no allocation, no locale.
 * A SafeText is a fixed buffer that silently stops growing when full.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace iot_signal {

struct SafeText {
    char buf[256];
    size_t len = 0;

    void add(const char *s);
    void add_char(char c);
    /* Decimal number, with at least `width` digits padded by `pad` ('0' or ' '). */
    void add_int(int64_t v, int width = 0, char pad = '0');
};

/* Appends the ctime() text of epoch seconds shifted by gmtoff seconds
 * ("Sun Dec 20 04:00:11 2026\n"), computed arithmetically. */
void add_ctime(SafeText &t, int64_t epoch, int64_t gmtoff);

/* write() of the whole text to fd, retried on short writes. */
void write_all(int fd, const char *data, size_t len);

} // namespace iot_signal
