/* The dial relay of host builds (see dial_relay.h). */
#include "cloud/dial_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "core/thread.h"
#include "platform/host/os/iot_os.h"

namespace {

constexpr size_t kHeadMax = 1024;   /* a CONNECT request is one short line and a Host line */
constexpr int kHandshakeMs = 10000; /* the library gives up on the relay's answer after 10 s */

std::mutex g_mu;
std::string g_host; /* the one target allowed, under g_mu */
int g_port = 0;     /* under g_mu */
int g_listen_port = 0; /* 0 until the relay runs, under g_mu */

void no_delay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool send_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

/* Reads the request head (up to the empty line); bytes after it stay in *rest. */
bool read_head(int fd, std::string *head, std::string *rest) {
    char buf[512];
    size_t end;
    while ((end = head->find("\r\n\r\n")) == std::string::npos) {
        if (head->size() > kHeadMax)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kHandshakeMs) <= 0)
            return false;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        head->append(buf, size_t(n));
    }
    *rest = head->substr(end + 4);
    head->resize(end);
    return true;
}

/* "CONNECT host:port HTTP/1.x" -> host and port. */
bool parse_connect(const std::string &head, std::string *host, int *port) {
    const std::string verb = "CONNECT ";
    if (head.compare(0, verb.size(), verb) != 0)
        return false;
    size_t sp = head.find(' ', verb.size());
    if (sp == std::string::npos)
        return false;
    std::string authority = head.substr(verb.size(), sp - verb.size());
    size_t colon = authority.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= authority.size() || authority.size() - colon > 6)
        return false;
    int p = 0;
    for (size_t i = colon + 1; i < authority.size(); ++i) {
        if (authority[i] < '0' || authority[i] > '9')
            return false;
        p = p * 10 + (authority[i] - '0');
    }
    if (p < 1 || p > 65535)
        return false;
    *host = authority.substr(0, colon);
    *port = p;
    return true;
}

/* A connected socket to host:port, resolved through the OS boundary; -1 when none answers. */
int dial(const std::string &host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    char service[8];
    snprintf(service, sizeof service, "%d", port);
    if (iot_getaddrinfo(host.c_str(), service, &hints, &res) != 0) {
        mlog(IOT_LOG_ERROR, "%d/%s %s is not known to this box's hosts\n", __LINE__, __func__, host.c_str());
        return -1;
    }
    int fd = -1;
    for (addrinfo *a = res; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        int rc = connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            rc = (poll(&p, 1, kHandshakeMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                     ? 0
                     : -1;
        }
        if (rc != 0) {
            close(fd);
            fd = -1;
        }
    }
    iot_freeaddrinfo(res);
    if (fd >= 0) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        no_delay(fd);
    }
    return fd;
}

/* Copies both ways until both sides have ended; an end on one side ends the writing to the
 * other. */
void splice(int a, int b) {
    int from[2] = {a, b}, to[2] = {b, a};
    bool open[2] = {true, true};
    char buf[16384];
    while (open[0] || open[1]) {
        pollfd p[2];
        int idx[2], n = 0;
        for (int i = 0; i < 2; ++i)
            if (open[i]) {
                p[n] = {from[i], POLLIN, 0};
                idx[n++] = i;
            }
        if (poll(p, nfds_t(n), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int k = 0; k < n; ++k) {
            if (!p[k].revents)
                continue;
            int i = idx[k];
            ssize_t r = recv(from[i], buf, sizeof buf, 0);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0) {
                open[i] = false;
                shutdown(to[i], SHUT_WR);
                continue;
            }
            if (!send_all(to[i], buf, size_t(r)))
                return;
        }
    }
}

void *relay_one(void *arg) {
    Thread_set_name("mqtt relay");
    int client = int(reinterpret_cast<intptr_t>(arg));
    no_delay(client);
    std::string head, rest, host;
    int port = 0;
    bool allowed = false;
    if (read_head(client, &head, &rest) && parse_connect(head, &host, &port)) {
        std::lock_guard<std::mutex> lk(g_mu);
        allowed = host == g_host && port == g_port;
    }
    if (!allowed) {
        mlog(IOT_LOG_ERROR, "%d/%s refused: %.80s\n", __LINE__, __func__, head.c_str());
        send_all(client, "HTTP/1.1 403 Forbidden\r\n\r\n", 26);
        close(client);
        return nullptr;
    }
    int upstream = dial(host, port);
    if (upstream < 0) {
        send_all(client, "HTTP/1.1 502 Bad Gateway\r\n\r\n", 28);
        close(client);
        return nullptr;
    }
    const char ok[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    if (send_all(client, ok, sizeof ok - 1) && send_all(upstream, rest.data(), rest.size()))
        splice(client, upstream);
    close(upstream);
    close(client);
    return nullptr;
}

void *accept_loop(void *arg) {
    Thread_set_name("mqtt relay");
    int listener = int(reinterpret_cast<intptr_t>(arg));
    for (;;) {
        int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno != EINTR && errno != ECONNABORTED) {
                mlog(IOT_LOG_ERROR, "%d/%s accept: %s\n", __LINE__, __func__, strerror(errno));
                std::this_thread::sleep_for(std::chrono::seconds(1)); /* out of descriptors: wait */
            }
            continue;
        }
        if (!Thread_start(relay_one, reinterpret_cast<void *>(intptr_t(c))))
            close(c);
    }
    return nullptr;
}

/* Listens on 127.0.0.1 and starts the acceptor; the port, or 0. g_mu held. */
int start_locked() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0 ||
        !Thread_start(accept_loop, reinterpret_cast<void *>(intptr_t(fd)))) {
        close(fd);
        return 0;
    }
    return ntohs(a.sin_port);
}

} // namespace

namespace cloud {

std::string dial_relay_allow(const std::string &host, int port) {
    std::lock_guard<std::mutex> lk(g_mu);
    if (g_listen_port == 0)
        g_listen_port = start_locked();
    if (g_listen_port == 0)
        return "";
    g_host = host;
    g_port = port;
    return "127.0.0.1:" + std::to_string(g_listen_port);
}

} // namespace cloud
