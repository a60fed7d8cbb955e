/* The URL splitter of update commands (see cloud/http_get.h). */
#include <cstdio>
#include <cstring>

#include "cloud/http_get.h"

namespace {

constexpr int kRestMax = 127; /* characters after the scheme */

/* The end of the URL text: a blank, '*' or anything outside 0x20..0x7A. */
bool ends_text(char c) { return c <= 0x20 || c > 0x7A || c == '*'; }

/* Copies the text after the scheme into rest; its length, or -1 when it does not fit. */
int read_rest(const char *from, char *rest) {
    int n = 0;
    while (!ends_text(from[n])) {
        if (n >= kRestMax) return -1;
        rest[n] = from[n];
        ++n;
    }
    rest[n] = '\0';
    return n;
}

bool copy_part(char *dst, size_t size, const char *src, size_t n) {
    if (n == 0 || n >= size) return false;
    memcpy(dst, src, n);
    dst[n] = '\0';
    return true;
}

bool parse_port(const char *p, size_t n, uint16_t *port) {
    if (n == 0 || n > 5) return false;
    unsigned v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + unsigned(p[i] - '0');
    }
    if (v == 0 || v > 65535) return false;
    *port = uint16_t(v);
    return true;
}

} // namespace

extern "C" int get_url_info(const char *url, char *host, uint16_t *port, char *path) {
    if (!url || !host || !port || !path) return 0;
    const char *https = strstr(url, "https://");
    const char *http = https ? nullptr : strstr(url, "http://");
    if (!https && !http) {
        printf("Invalid url\r");
        return 0;
    }
    char rest[kRestMax + 1];
    int n = read_rest(https ? https + 8 : http + 7, rest);
    if (n == 0) {
        printf("!ret \r");
        return 0;
    }
    if (n < 0) {
        printf("url too long (more than %d characters after the scheme)\r\n", kRestMax);
        return 0;
    }
    const char *slash = strchr(rest, '/');
    if (https) {
        printf("pos :%s \r\n", rest);
        printf("url_info: %s\r\n", rest);
        if (!slash) {
            printf("pos =0\r");
            return 0;
        }
        if (!copy_part(host, URL_HOST_SIZE, rest, size_t(slash - rest))) {
            printf("url host empty or longer than %d characters\r\n", URL_HOST_SIZE - 1);
            return 0;
        }
        *port = 80;
    } else {
        printf("url_link: %s\r\n", rest);
        const char *colon = strchr(rest, ':');
        if (!slash || !colon || colon > slash) {
            printf("url without port or path: %s\r\n", rest);
            return 0;
        }
        if (!copy_part(host, URL_HOST_SIZE, rest, size_t(colon - rest))) {
            printf("url host empty or longer than %d characters\r\n", URL_HOST_SIZE - 1);
            return 0;
        }
        if (!parse_port(colon + 1, size_t(slash - colon - 1), port)) {
            printf("url port not a number from 1 to 65535: %s\r\n", rest);
            return 0;
        }
    }
    /* the rest is at most 127 characters, so the path always fits its 128-byte buffer */
    copy_part(path, URL_PATH_SIZE, slash, strlen(slash));
    printf(https ? "query: %s\r\n" : "querybuf: %s\r\n", path);
    return 1;
}
