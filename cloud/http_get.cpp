/*
 * HTTP GET of firmware files (see cloud/http_get.h). The request is the box's fixed text with
 * LF line ends; the answer's header is gathered until its end (an LF LF or CR LF CR LF,
 * whichever comes first), then the body is streamed to the file and the digest until
 * Content-Length bytes have arrived; bytes beyond it are ignored.
 */
#include "cloud/http_get.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <strings.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/utils.h"
#include "platform/host/os/iot_os.h"

namespace cloud {
namespace {

constexpr int kConnectMs = 5000;
constexpr int kReadMs = 2000;
constexpr int64_t kHeaderMs = 20000;
// This is also the recv limit in read_piece, so a buffer passed there must hold this many bytes.
constexpr int kPiece = 512;

// The search is bounded by a length because the gathered header carries no terminating NUL.
const void *find(const char *hay, int n, const char *needle) { return memmem(hay, size_t(n), needle, strlen(needle)); }

/* Anything longer is no firmware file, and stays exact in every integer type used. */
constexpr int64_t kLengthMax = int64_t(1) << 53;

bool name_is(const char *line, const char *colon, const char *name) {
    const size_t n = strlen(name);
    return size_t(colon - line) == n && strncasecmp(line, name, n) == 0;
}

/* The decimal value of [p, end) with blanks around it; -1 when it is not one, or too large. */
int64_t parse_length(const char *p, const char *end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    while (end > p && (end[-1] == ' ' || end[-1] == '\t')) --end;
    if (p == end) return -1;
    int64_t v = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9') return -1;
        v = v * 10 + (*p - '0');
        if (v > kLengthMax) return -1;
    }
    return v;
}

} // namespace

HttpHeaderScan::State HttpHeaderScan::feed(const uint8_t *data, int n) {
    if (body_at >= 0) return State::done;
    int room = kMax - len;
    int take = n < room ? n : room;
    if (take > 0) memcpy(buf + len, data, size_t(take));
    len += take;
    const char *lf = static_cast<const char *>(find(buf, len, "\n\n"));
    const char *crlf = static_cast<const char *>(find(buf, len, "\r\n\r\n"));
    const char *end = nullptr;
    if (lf && (!crlf || lf < crlf))
        end = lf + 2;
    else if (crlf)
        end = crlf + 4;
    if (!end) return (len >= kMax || take < n) ? State::bad : State::more;
    body_at = int(end - buf);
    /* status line: "HTTP/1.x NNN" */
    if (body_at >= 12 && memcmp(buf, "HTTP/1.", 7) == 0 && buf[8] == ' ' && isdigit(uint8_t(buf[9])) &&
        isdigit(uint8_t(buf[10])) && isdigit(uint8_t(buf[11])))
        status = (buf[9] - '0') * 100 + (buf[10] - '0') * 10 + (buf[11] - '0'); /* within the status line */
    /* the fields: one a line after the status line */
    const char *line = static_cast<const char *>(memchr(buf, '\n', size_t(end - buf)));
    while (line && line + 1 < end) {
        ++line;
        const char *eol = static_cast<const char *>(memchr(line, '\n', size_t(end - line)));
        if (!eol) break;
        const char *text_end = eol > line && eol[-1] == '\r' ? eol - 1 : eol;
        const char *colon = static_cast<const char *>(memchr(line, ':', size_t(text_end - line)));
        if (colon && name_is(line, colon, "Transfer-Encoding")) {
            refusal = "a Transfer-Encoding (the body would not be the file)";
        } else if (colon && name_is(line, colon, "Content-Length")) {
            const int64_t v = parse_length(colon + 1, text_end);
            if (v < 0)
                refusal = "a Content-Length that is no length";
            else if (content_length >= 0 && v != content_length)
                refusal = "two different Content-Length values";
            else
                content_length = v;
        }
        line = eol;
    }
    if (*refusal) content_length = -1;
    return State::done;
}

namespace {

/* An open TCP connection that sent the request; fd -1 when that failed. */
struct Connection {
    int fd = -1;
    ~Connection() {
        if (fd >= 0) close(fd);
    }
};

// True means that the next call on the socket will not block, not that it will succeed: poll also
// returns for errors and hang-ups, so callers check the result themselves. A signal restarts the
// wait with the full time.
bool wait_for(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    int r;
    do {
        r = poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

// Leaves the socket in c.fd on failure too; the destructor of Connection closes it on whichever
// path the caller leaves.
bool connect_and_send(Connection &c, const char *host, unsigned port, const char *path, const char *func) {
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (c.fd < 0) {
        printf("---socket error!\n");
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (iot_getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) {
        printf("%d:%s - getaddrinfo %s  failed\n", __LINE__, func, host);
        return false;
    }
    sockaddr_in addr{};
    memcpy(&addr, res->ai_addr, sizeof addr < res->ai_addrlen ? sizeof addr : res->ai_addrlen);
    iot_freeaddrinfo(res);
    // The lookup was made without a service name, so the port is filled in after the address has
    // been copied.
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));

    // The socket is non-blocking just for the connect, so that poll can bound the wait. The old
    // flags are kept and put back afterwards.
    int flags = fcntl(c.fd, F_GETFL, 0);
    fcntl(c.fd, F_SETFL, flags | O_NONBLOCK);
    int r = connect(c.fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    if (r == 0 || errno == EINPROGRESS) printf("connect success\n");
    bool ok = r == 0;
    if (!ok && errno == EINPROGRESS) {
        bool ready = wait_for(c.fd, POLLOUT, kConnectMs);
        printf("connect select h:%d\n", ready ? 1 : 0);
        int err = 0;
        socklen_t len = sizeof err;
        // A refused connection also makes the socket writable, so the outcome has to be read from
        // SO_ERROR; 0 means connected.
        ok = ready && getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    if (!ok) {
        printf("%d:%s - connect %s failed\n", __LINE__, func, host);
        return false;
    }
    fcntl(c.fd, F_SETFL, flags);
    printf("%s - connect %s:%d success\n", func, host, int(port));

    char request[512];
    int n = snprintf(request, sizeof request,
                     "GET %s HTTP/1.1\nHost: %s\nContent-Type: application/x-www-form-urlencoded\n\n\n", path, host);
    // snprintf returns the length it needed, so a value of 512 or more means the text was cut; a
    // shortened request is not sent.
    if (n < 0 || n >= int(sizeof request)) {
        printf("%d:%s - request for %s too long\n", __LINE__, func, host);
        return false;
    }
    printf("%s", request);
    for (int sent = 0; sent < n;) {
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a
        // SIGPIPE, which would by default end the process. send may take fewer bytes than offered,
        // hence the loop.
        ssize_t w = send(c.fd, request + sent, size_t(n - sent), MSG_NOSIGNAL);
        if (w <= 0) {
            printf("%d:%s - send data to %s failed\n", __LINE__, func, host);
            return false;
        }
        sent += int(w);
    }
    return true;
}

/* One piece of at most kPiece bytes after waiting up to 2 s: its length, 0 closed, -1 silence. */
int read_piece(int fd, uint8_t *buf, const char *host, const char *func) {
    if (!wait_for(fd, POLLIN, kReadMs)) {
        printf("%d:%s - recv data from %s failed\n", __LINE__, func, host);
        return -1;
    }
    ssize_t n;
    do {
        n = recv(fd, buf, kPiece, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        printf("%d:%s - recv data from %s  failed\n", __LINE__, func, host);
        return 0;
    }
    return int(n);
}

struct OutFile {
    FILE *fp = nullptr;
    ~OutFile() {
        if (fp) fclose(fp);
    }
};

bool write_body(FILE *fp, psMd5_t &md, const uint8_t *data, int64_t n) {
    if (n <= 0) return true;
    psMd5Update(&md, data, uint32_t(n));
    return fwrite(data, 1, size_t(n), fp) == size_t(n);
}

/* The body must hold min_body to max_body bytes (max_body 0: no upper bound). */
int download(const char *host, unsigned port, const char *path, const char *file, uint8_t md5[16], int64_t min_body,
             int64_t max_body, const char *func) {
    psMd5_t md;
    psMd5Init(&md);
    printf("%s download from http ://%s:%d%s save to %s\n", func, host, int(port), path, file);
    Connection c;
    if (!connect_and_send(c, host, port, path, func)) return 0;

    const std::string target = iot_path(file);
    unlink(target.c_str());
    OutFile out;
    out.fp = fopen(target.c_str(), "wb");
    if (!out.fp) {
        printf("%d:%s - open %s failed\n", __LINE__, func, file);
        return 0;
    }
    const int64_t start = iot_monotonic_ms();

    static thread_local HttpHeaderScan scan;
    scan = HttpHeaderScan{};
    uint8_t piece[kPiece];
    int64_t stored = 0;
    int64_t deadline = 0; /* set once the length is known */
    for (int i = 0;; ++i) {
        if (deadline && iot_monotonic_ms() > deadline) {
            printf("%d:%s - download from %s too slow: %lld of %lld bytes at its deadline\n", __LINE__, func, host,
                   (long long)stored, (long long)scan.content_length);
            return 0;
        }
        int n = read_piece(c.fd, piece, host, func);
        if (n <= 0) return 0;
        const uint8_t *body = piece;
        int64_t body_n = n;
        if (scan.body_at < 0) {
            printf("%d:%s --rt:%d- socket read i:%d \n", __LINE__, func, n, i);
            const int before = scan.len;
            auto st = scan.feed(piece, n);
            if (st == HttpHeaderScan::State::more) {
                if (iot_monotonic_ms() - start > kHeaderMs) {
                    printf("%d:%s --rt:%d- \n", __LINE__, func, n);
                    printf("%d:%s - recv data from %s  timeout\n", __LINE__, func, host);
                    return 0;
                }
                continue;
            }
            if (st == HttpHeaderScan::State::bad) {
                printf("%d:%s - answer header from %s longer than %d bytes\n", __LINE__, func, host, scan.kMax);
                return 0;
            }
            if (*scan.refusal) {
                printf("%d:%s - answer from %s refused: %s\n", __LINE__, func, host, scan.refusal);
                return 0;
            }
            if (scan.content_length < 0) {
                printf("%d:%s - recv data from %s 4 failed\n", __LINE__, func, host);
                return 0;
            }
            printf("%d:%s --Content-Length::%lld \n", __LINE__, func, (long long)scan.content_length);
            if (scan.status != 200) {
                printf("%d:%s - %s answered status %d, not 200\n", __LINE__, func, host, scan.status);
                return 0;
            }
            if (scan.content_length < min_body) {
                printf("%d:%s - Content-Length %lld below %lld\n", __LINE__, func, (long long)scan.content_length,
                       (long long)min_body);
                return 0;
            }
            if (max_body > 0 && scan.content_length > max_body) {
                printf("%d:%s - Content-Length %lld exceeds the target's room of %lld bytes\n", __LINE__, func,
                       (long long)scan.content_length, (long long)max_body);
                return 0;
            }
            deadline = start + download_deadline_ms(scan.content_length);
            /* the header ends in this piece (it was not seen before it) */
            int header_in_piece = scan.body_at - before;
            body = piece + header_in_piece;
            body_n = n - header_in_piece;
        }
        int64_t missing = scan.content_length - stored;
        if (body_n > missing) body_n = missing;
        if (!write_body(out.fp, md, body, body_n)) {
            printf("%d:%s - write %s failed\n", __LINE__, func, file);
            return 0;
        }
        stored += body_n;
        if (stored == scan.content_length) break;
    }
    printf("%d:%s --rt:%d- \n", __LINE__, func, int(stored));
    if (fclose(out.fp) != 0) {
        out.fp = nullptr;
        printf("%d:%s - write %s failed\n", __LINE__, func, file);
        return 0;
    }
    out.fp = nullptr;
    psMd5Final(&md, md5);
    printf("Download ok ...\n");
    return 1;
}

} // namespace

int http_get_small(const char *host, unsigned port, const char *path, const char *file, int64_t max_body) {
    if (!host || !path || !file || max_body < 1) return 0;
    uint8_t md5[16];
    return download(host, port, path, file, md5, 1, max_body, "http_get_small");
}

int http_get_within(const char *host, unsigned port, const char *path, const char *file, uint8_t md5[16],
                    int64_t max_body) {
    if (!host || !path || !file || !md5) return 0;
    return download(host, port, path, file, md5, HTTP_MIN_BODY, max_body, "http_get");
}

namespace {
std::atomic<int64_t> g_base_ms{DownloadPace{}.base_ms}, g_rate{DownloadPace{}.min_bytes_per_s};
} // namespace

void set_download_pace(const DownloadPace &p) {
    g_base_ms = p.base_ms;
    g_rate = p.min_bytes_per_s > 0 ? p.min_bytes_per_s : 1;
}

int64_t download_deadline_ms(int64_t content_length) {
    return g_base_ms.load() + (content_length > 0 ? content_length : 0) * 1000 / g_rate.load();
}

} // namespace cloud

extern "C" {

int http_get(const char *host, unsigned port, const char *path, const char *file, uint8_t md5[16]) {
    return cloud::http_get_within(host, port, path, file, md5, 0);
}

int http_get_lib_info(const char *host, unsigned port, const char *path, char *out) {
    if (!host || !path || !out) return 0;
    const char *func = "http_get_lib_info";
    printf("%d:%s - socket OK \n", __LINE__, func);
    printf("## serv_addr.sin_port = %d\r\n", int(port));
    cloud::Connection c;
    if (!cloud::connect_and_send(c, host, port, path, func)) {
        printf("## socket connect failed\r");
        return 0;
    }
    printf("send ok,send_len = %d \r\n", int(strlen(path)));
    uint8_t piece[cloud::kPiece];
    // Only one read is made, so the text ends wherever the first piece ended, and the status is
    // not looked at.
    int n = cloud::read_piece(c.fd, piece, host, func);
    if (n <= 0) return 0;
    printf(" i = %d \r\n", n);
    memcpy(out, piece, size_t(n));
    out[n] = '\0';
    return 1;
}

} // extern "C"
