/*
 * Firmware downloads: a minimal HTTP/1.1 GET over plain TCP, the body streamed in 512-byte
 * pieces into a file and an MD5 digest, and the URL splitter of update commands.
 *
 * Runs on the caller's thread (the cloud handler's update jobs) and blocks it for the whole
 * download: at most 5 s to connect, at most 2 s of silence between pieces, at most 20 s until
 * the end of the answer header. No shared state.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define URL_HOST_SIZE 64  /* host buffer: at most 63 characters */
#define URL_PATH_SIZE 128 /* path buffer: at most 127 characters */
#define HTTP_MIN_BODY 10240 /* no image is smaller */

/* Splits "http://host:port/path" or "https://host/path" (port 80; the download still runs
 * over plain TCP) into host (URL_HOST_SIZE bytes), port and path (URL_PATH_SIZE bytes, from the
 * first '/'). 1 when split; 0 for anything else, including a host or path too long for its
 * buffer (nothing is cut). */
int get_url_info(const char *url, char *host, uint16_t *port, char *path);

/* Downloads http://host:port/path into file (replaced), hashing the body into md5. 1 when the
 * whole body (Content-Length, at least HTTP_MIN_BODY bytes, after a 200 status) was stored;
 * 0 otherwise, with the file possibly partly written. */
int http_get(const char *host, unsigned port, const char *path, const char *file, uint8_t md5[16]);

/* Sends the same request and copies the first answer piece (at most 512 bytes, header
 * included) into out, which must hold 513 bytes; it is terminated. 1 when any byte arrived. */
int http_get_lib_info(const char *host, unsigned port, const char *path, char *out);

#ifdef __cplusplus
}

namespace cloud {

/* http_get for a small file such as a detached signature: the same request, answer handling
 * and time-outs, but a body of 1 to max_body bytes. 1 when it was stored whole. */
int http_get_small(const char *host, unsigned port, const char *path, const char *file, int64_t max_body);

/* The answer-header scan of http_get, for the download loop and its fuzz target. Feed the
 * answer's first bytes; done once the header's end is seen. */
struct HttpHeaderScan {
    enum class State { more, done, bad };
    static constexpr int kMax = 2048; /* longest header kept */
    char buf[kMax];
    int len = 0;
    int64_t content_length = -1; /* from the Content-Length field */
    int status = 0;              /* from the status line */
    int body_at = -1;            /* offset of the body in buf once done */
    const char *refusal = "";    /* once done: why the header is refused, "" when it is not */

    /* Appends n bytes; returns the state after them. Once done, buf[body_at..len) are body bytes.
     * Header fields are the lines after the status line, their names matched at the line start
     * ignoring case. A header with a Transfer-Encoding, two Content-Length values that differ
     * or a Content-Length that is no decimal number (or one past 2^53) is refused: done, with
     * refusal set and content_length -1. */
    State feed(const uint8_t *data, int n);
};

/* The longest a download may take: a base plus the time its declared size needs at the
 * slowest rate still taken for a live transfer. A trickling server fails at the deadline. */
struct DownloadPace {
    int64_t base_ms = 60000;
    int64_t min_bytes_per_s = 1024;
};
void set_download_pace(const DownloadPace &p); /* tests */
int64_t download_deadline_ms(int64_t content_length);

/* http_get whose body must also fit max_body bytes (the target's room; 0: no bound). */
int http_get_within(const char *host, unsigned port, const char *path, const char *file, uint8_t md5[16],
                    int64_t max_body);

} // namespace cloud
#endif
