/* TCP_NODELAY on the sockets connected to a given peer (see tcp_nodelay.h). */
#include "core/tcp_nodelay.h"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

namespace {

// Ports and addresses are compared as stored, both sides being in network byte order. The length
// check ensures the kernel filled a whole address before it is read as that type.
bool same_peer(const sockaddr_storage &a, socklen_t alen, const addrinfo *peers) {
    for (const addrinfo *p = peers; p; p = p->ai_next) {
        if (p->ai_family != a.ss_family) continue;
        if (a.ss_family == AF_INET && alen >= sizeof(sockaddr_in)) {
            const auto *x = reinterpret_cast<const sockaddr_in *>(&a);
            const auto *y = reinterpret_cast<const sockaddr_in *>(p->ai_addr);
            if (x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr) return true;
        } else if (a.ss_family == AF_INET6 && alen >= sizeof(sockaddr_in6)) {
            const auto *x = reinterpret_cast<const sockaddr_in6 *>(&a);
            const auto *y = reinterpret_cast<const sockaddr_in6 *>(p->ai_addr);
            if (x->sin6_port == y->sin6_port && memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

int tcp_nodelay_of(int fd) {
    int type = 0;
    socklen_t len = sizeof type;
    // This query fails on descriptors that are not sockets, and the type test drops datagram ones.
    // A Unix stream socket passes but fails the TCP query below, so it also gives -1.
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) return -1;
    int on = 0;
    len = sizeof on;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len) != 0) return -1;
    return on ? 1 : 0;
}

int tcp_nodelay_to_peers(const addrinfo *peers) {
    if (!peers) return 0;
    DIR *d = opendir("/proc/self/fd");
    if (!d) return 0;
    int set = 0;
    // The listing includes the descriptor opened for reading it, which the loop must skip.
    const int own = dirfd(d);
    while (dirent *e = readdir(d)) {
        char *end = nullptr;
        long fd = strtol(e->d_name, &end, 10);
        // Names that are not wholly decimal, such as "." and "..", are skipped.
        if (end == e->d_name || *end || fd == own) continue;
        // Only -1 is rejected, so a socket with the option already on is set again and counted.
        if (tcp_nodelay_of(int(fd)) < 0) continue;
        sockaddr_storage peer{};
        socklen_t plen = sizeof peer;
        // getpeername fails for listening or unconnected sockets, which leaves them untouched.
        if (getpeername(int(fd), reinterpret_cast<sockaddr *>(&peer), &plen) != 0 || !same_peer(peer, plen, peers))
            continue;
        int on = 1;
        if (setsockopt(int(fd), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0) ++set;
    }
    closedir(d);
    return set;
}
