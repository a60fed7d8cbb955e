/* Socket connections of the modem stand-ins (see modem_link.h and docs/modem-sim.md). */
#include "platform/host/qmi/modem_link.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/host/os/iot_os.h"
#include "platform/host/qmi/modem_wire.h"

namespace modem_link {
namespace {

// Carries text lines over a Unix stream socket below the sandbox root, either as one exchange per
// connection or as a lasting subscription. request() connects, sends, reads one answer and closes;
// Subscription::open does the same handshake but keeps the socket and starts run() on a thread of
// its own. Bytes that arrive behind a line's LF stay in a pending buffer, which open hands on to
// run() so that no early line is lost. stop() and run() settle through stopping_ and mu_ whether
// the thread is joined or detached, and whether the close callback runs.
int connect_modem() {
    std::string path = std::string(iot_root()) + modem_wire::kSocketName;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path))
        return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends the line with its LF, going on after a partial send or an interrupting signal.
// MSG_NOSIGNAL turns a vanished peer into a failed send instead of a SIGPIPE that would end the
// process.
bool send_line(int fd, const std::string &line) {
    std::string out = line + "\n";
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

/* Reads one line (without its LF); timeout_ms < 0 waits forever. */
bool read_line(int fd, std::string &pending, std::string &line, int timeout_ms) {
    for (;;) {
        // Looks in the buffer before the socket, since one recv may bring several lines: "OK\nIND
        // loc" yields "OK" and leaves "IND loc" in pending for the next read.
        size_t lf = pending.find('\n');
        if (lf != std::string::npos) {
            line = pending.substr(0, lf);
            pending.erase(0, lf + 1);
            return true;
        }
        // Gives up once more than 4096 bytes are buffered without an LF, which bounds the memory a
        // peer can make this use.
        if (pending.size() > modem_wire::kMaxLine)
            return false;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char buf[1024];
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            return false;
        pending.append(buf, static_cast<size_t>(n));
    }
}


/* Request connections kept for the next request: opening one costs a socket, a connect and a
 * close each time, and the simulator answers any number of requests on one connection. A
 * request takes an idle connection (or opens one), so concurrent requests still run side by
 * side. A connection that shows anything before a request is sent (the simulator went away:
 * end of file) is dropped and a fresh one opened; one that fails during a request is dropped,
 * and the request fails as it would have before. */
std::mutex &g_idle_mu = *new std::mutex;
std::vector<int> &g_idle = *new std::vector<int>;
pid_t g_idle_pid = 0; /* the process the idle connections belong to (a forked child has copies) */

int take_connection() {
    for (;;) {
        int fd = -1;
        {
            std::lock_guard<std::mutex> lk(g_idle_mu);
            if (g_idle_pid != getpid()) {
                for (int inherited : g_idle)
                    close(inherited);
                g_idle.clear();
                g_idle_pid = getpid();
            }
            if (g_idle.empty())
                break;
            fd = g_idle.back();
            g_idle.pop_back();
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) == 0)
            return fd; /* quiet: still connected, nothing stale in it */
        close(fd);
    }
    return connect_modem();
}

void give_back(int fd) {
    std::lock_guard<std::mutex> lk(g_idle_mu);
    g_idle.push_back(fd);
}

} // namespace

bool request(const std::string &line, std::string &answer, int timeout_ms) {
    int fd = take_connection();
    if (fd < 0)
        return false;
    std::string pending;
    bool ok = send_line(fd, line) && read_line(fd, pending, answer, timeout_ms);
    if (ok && pending.empty())
        give_back(fd);
    else
        close(fd); /* failed, late or extra lines: never reused */
    return ok;
}

// Needed because destroying a std::thread that is still joinable terminates the program.
Subscription::~Subscription() { stop(); }

// Must not be called while a reader is still attached, since assigning to a joinable std::thread
// terminates the program. On failure the socket is closed and the members stay unchanged.
bool Subscription::open(const std::string &topic, LineFn on_line, CloseFn on_close) {
    int fd = connect_modem();
    if (fd < 0)
        return false;
    std::string pending, first;
    if (!send_line(fd, "SUB " + topic) || !read_line(fd, pending, first, 3000) || first != "OK") {
        close(fd);
        return false;
    }
    on_line_ = std::move(on_line);
    on_close_ = std::move(on_close);
    fd_ = fd;
    stopping_ = false;
    // Everything run() reads is set before the thread starts. The saved bytes are lines the peer
    // pushed together with its "OK".
    pending_ = pending;
    reader_ = std::thread(&Subscription::run, this);
    return true;
}

void Subscription::run() {
    // Linux allows thread names of 15 characters plus the terminator; this one has 14.
    pthread_setname_np(pthread_self(), "qmi indication");
    std::string pending = pending_;
    bool closed = false;
    while (!stopping_ && !closed) {
        size_t lf;
        // Delivers buffered lines before waiting, or those left over from open would sit until the
        // next push. Once stopping_ is set, remaining lines are dropped.
        while ((lf = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, lf);
            pending.erase(0, lf + 1);
            if (!stopping_ && on_line_)
                on_line_(line);
        }
        if (pending.size() > modem_wire::kMaxLine)
            pending.clear();
        /* No time limit: pushed lines wake the reader, and stop() shuts the socket down. */
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, -1);
        if (r < 0 && errno != EINTR)
            closed = true;
        if (r <= 0)
            continue;
        char buf[1024];
        ssize_t n = recv(fd_, buf, sizeof(buf), 0);
        if (n <= 0)
            closed = true;
        else
            pending.append(buf, static_cast<size_t>(n));
    }
    // The shutdown in stop() also ends the connection, so closed alone does not tell who did it;
    // stopping_ does.
    if (closed && !stopping_) {
        /* The peer ended the subscription: nobody will join this thread, and the callback may
         * release the owner of this object, so nothing of it is touched after the detach. */
        CloseFn fn = on_close_;
        {
            // Under the lock either this thread detaches itself or stop() has already taken
            // reader_ and will join it.
            std::lock_guard<std::mutex> lk(mu_);
            if (reader_.joinable() && reader_.get_id() == std::this_thread::get_id())
                reader_.detach();
        }
        if (fn)
            fn();
    }
}

void Subscription::stop() {
    std::thread reader;
    {
        std::lock_guard<std::mutex> lk(mu_);
        // Must be set before the shutdown, or the woken reader could take it for the peer's end
        // and run the close callback.
        stopping_ = true;
        reader = std::move(reader_);
        if (fd_ >= 0)
            shutdown(fd_, SHUT_RDWR); /* wakes the reader blocked on the socket */
    }
    // Joins outside the lock because run() may need mu_ on its way out. A thread cannot join
    // itself, so a call from the reader detaches instead.
    if (reader.joinable()) {
        if (reader.get_id() == std::this_thread::get_id())
            reader.detach();
        else
            reader.join();
    }
    std::lock_guard<std::mutex> lk(mu_);
    if (fd_ >= 0 && !reader.joinable()) {
        close(fd_);
        fd_ = -1;
    }
}

} // namespace modem_link
