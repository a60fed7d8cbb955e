/* Platform-service socket of the simulated modem (see modem_server.h, docs/modem-sim.md). */
#include "sim/modem/modem_server.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {
namespace {

// The steady clock keeps queued due times unaffected by changes to the wall clock.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Repeats send() because a stream socket may take only part of the text. MSG_NOSIGNAL turns a
// vanished peer into a false return instead of a SIGPIPE that would end the process.
bool send_all(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool ModemServer::start(const std::string &socket_path) {
    path_ = socket_path;
    // bind() fails if the path already exists, so a socket file left by an earlier run has to go
    // first.
    unlink(path_.c_str());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminating NUL must fit too, so a path exactly as long as sun_path is refused.
    if (path_.size() >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
        listen(listen_fd_, 32) != 0) {
        if (listen_fd_ >= 0)
            close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    // Set before the threads start, because both loops test it first and would otherwise end at
    // once.
    running_ = true;
    accept_thread_ = std::thread(&ModemServer::accept_loop, this);
    deliver_thread_ = std::thread(&ModemServer::deliver_loop, this);
    return true;
}

void ModemServer::stop() {
    // The exchange lets one caller do the shutdown. A second stop(), such as the destructor's, or
    // one without a successful start, returns here.
    if (!running_.exchange(false))
        return;
    stop_.raise();
    queue_cv_.notify_all();
    if (accept_thread_.joinable())
        accept_thread_.join();
    if (deliver_thread_.joinable())
        deliver_thread_.join();
    std::list<Conn> conns;
    {
        // The accept thread has been joined, so no connection can be added after this sweep.
        // shutdown() wakes each serve() out of its wait, while closing the descriptor stays with
        // serve().
        std::lock_guard<std::mutex> lk(conn_mu_);
        for (int fd : conn_fds_)
            shutdown(fd, SHUT_RDWR);
        // The threads are joined from a local list after conn_mu_ is released, since each serve()
        // needs that mutex to clean up before it ends.
        conns.swap(conns_);
    }
    for (auto &c : conns)
        c.thread.join();
    close(listen_fd_);
    listen_fd_ = -1;
    unlink(path_.c_str());
}

void ModemServer::accept_loop() {
    while (running_) {
        reap();
        if (stop_.wait(listen_fd_, -1) <= 0)
            continue;
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Held until c.thread is assigned, so the new thread cannot finish its cleanup before its
        // entry is complete. The list never moves its nodes, which keeps &c.done valid while other
        // connections come and go.
        std::lock_guard<std::mutex> lk(conn_mu_);
        conn_fds_.push_back(fd);
        Conn &c = conns_.emplace_back();
        c.thread = std::thread(&ModemServer::serve, this, fd, &c.done);
    }
}

// Moves finished entries out under the lock and joins them outside it. Runs once per accept round,
// so an ended thread stays unjoined until the accept thread next wakes or the server stops.
void ModemServer::reap() {
    std::list<Conn> finished;
    {
        std::lock_guard<std::mutex> lk(conn_mu_);
        for (auto it = conns_.begin(); it != conns_.end();) {
            auto next = std::next(it);
            if (it->done.load())
                finished.splice(finished.end(), conns_, it);
            it = next;
        }
    }
    for (auto &c : finished)
        c.thread.join();
}

// Returns the reply without its newline, which serve() adds.
std::string ModemServer::answer(const std::string &text) {
    modem_wire::Line l = modem_wire::parse(text);
    const std::string verb = l.word(0);
    if (verb == "HELLO")
        return modem_.service_up(l.word(1)) ? "OK" : "DOWN";
    if (verb == "REQ")
        return modem_.qmi(l);
    if (verb == "DSI")
        return modem_.dsi(l);
    return "ERR unknown";
}

// Collects received bytes in pending and handles each complete line, so a request may arrive in
// pieces or several in one read. After a successful SUB, input is read only to notice the end of
// the connection.
void ModemServer::serve(int fd, std::atomic<bool> *done) {
    std::string pending;
    bool subscribed = false;
    while (running_) {
        pollfd p{fd, POLLIN, 0};
        /* No time limit: a box keeps its request connections open between requests, and
         * stop() shuts every connection down, which ends this wait. */
        int r = poll(&p, 1, -1);
        if (r < 0)
            break;
        if (r == 0)
            continue;
        char buf[1024];
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            break;
        if (subscribed)
            continue; /* subscribers only listen */
        pending.append(buf, static_cast<size_t>(n));
        size_t lf;
        while (!subscribed && (lf = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, lf);
            pending.erase(0, lf + 1);
            if (line.rfind("SUB ", 0) == 0) {
                std::string topic = line.substr(4);
                bool up = modem_.service_up(topic);
                // Taken before the reply and kept through the registration: deliver_loop() sends
                // under the same mutex, so the subscriber gets its OK before any pushed line.
                std::lock_guard<std::mutex> lk(conn_mu_);
                send_all(fd, up ? "OK\n" : "DOWN\n");
                if (!up)
                    break;
                subscribers_.emplace(topic, fd);
                subscribed = true;
            } else {
                send_all(fd, answer(line) + "\n");
            }
        }
        // Complete lines have been removed by now, so this limits an unfinished one and ends the
        // connection.
        if (pending.size() > modem_wire::kMaxLine)
            break;
    }
    // The descriptor leaves both tables before it is closed, all under one lock. Otherwise its
    // number could be reused by a new connection that would then receive this one's lines or
    // shutdown.
    std::lock_guard<std::mutex> lk(conn_mu_);
    for (auto it = subscribers_.begin(); it != subscribers_.end();)
        it = it->second == fd ? subscribers_.erase(it) : std::next(it);
    conn_fds_.erase(std::remove(conn_fds_.begin(), conn_fds_.end(), fd), conn_fds_.end());
    close(fd);
    done->store(true);
}

void ModemServer::push(const std::string &topic, const std::string &line, int delay_ms) {
    std::lock_guard<std::mutex> lk(queue_mu_);
    /* Notifications leave in the order they were raised, none before its delay. */
    int64_t due = now_ms() + delay_ms;
    // With a last entry due at 5000, a line raised at 4000 with delay 200 moves from 4200 to 5000.
    // Due times thus never decrease along the queue, and deliver_loop() need only look at the
    // front.
    if (!queue_.empty() && queue_.back().due > due)
        due = queue_.back().due;
    queue_.push_back(Pending{due, topic, line});
    queue_cv_.notify_all();
}

void ModemServer::close_topic(const std::string &topic) {
    std::lock_guard<std::mutex> lk(conn_mu_);
    for (auto &[t, fd] : subscribers_)
        if (t == topic || t.rfind(topic + "/", 0) == 0) /* the service's clients' own topics too */
            shutdown(fd, SHUT_RDWR);
}

void ModemServer::deliver_loop() {
    std::unique_lock<std::mutex> lk(queue_mu_);
    while (running_) {
        if (queue_.empty()) {
            queue_cv_.wait(lk);  // a push or the stop notifies
            continue;
        }
        int64_t wait = queue_.front().due - now_ms();
        if (wait > 0) {
            // A push or stop can end this wait early, so the loop starts over and checks running_
            // and the front entry again.
            queue_cv_.wait_for(lk, std::chrono::milliseconds(wait));
            continue;
        }
        Pending p = queue_.front();
        queue_.pop_front();
        // Sending happens without queue_mu_, so a slow subscriber does not block push(). A line
        // whose topic has no subscriber at this moment is dropped.
        lk.unlock();
        {
            std::lock_guard<std::mutex> ck(conn_mu_);
            auto range = subscribers_.equal_range(p.topic);
            for (auto it = range.first; it != range.second; ++it)
                send_all(it->second, p.line + "\n");
        }
        lk.lock();
    }
}

} // namespace sim
