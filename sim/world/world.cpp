/*
 * World: runs the registered peers and serves the control socket <root>/.sim/control.sock.
 * One thread accepts control connections (one command line in, one answer line out, repeated
 * until the client closes); another keeps <root>/proc/uptime current, as the kernel would,
 * once a second. Both sleep until their input or the stop signal comes.
 */
#include "sim/world/world.h"

#include "sim/world/events.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {

namespace {
/* The caller's directory while one of its lines is dispatched (on the control thread). */
thread_local std::string t_caller_dir;
} // namespace

// With the caller in "/home", "a.txt" becomes "/home/a.txt". The directory is set only while
// control() dispatches a line, and per thread, so elsewhere the name comes back unchanged.
std::string caller_path(const std::string &name) {
    if (name.empty() || name[0] == '/' || t_caller_dir.empty())
        return name;
    return t_caller_dir + (t_caller_dir.back() == '/' ? "" : "/") + name;
}

std::vector<std::pair<std::string, PeerFactory>> &peer_registry() {
    // Built on first use, so the static registrars of other source files can fill it in whatever
    // order they run.
    static std::vector<std::pair<std::string, PeerFactory>> r;
    return r;
}

bool parse_number(const std::string &word, uint32_t *out, uint32_t max) {
    // strtoull would skip leading blanks and accept a sign, so the first character is checked
    // here. A word such as "ff" passes this test but fails below, since without 0x none of it is
    // used.
    if (word.empty() || !std::isxdigit(static_cast<unsigned char>(word[0])))
        return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(word.c_str(), &end, 0);
    // errno catches a value too large for strtoull, *end catches leftover characters as in "12x".
    if (errno || !end || *end || v > max)
        return false;
    *out = uint32_t(v);
    return true;
}

std::vector<std::string> split_words(const std::string &line) {
    std::vector<std::string> out;
    std::string cur;
    // `have` records that a word has begun, even an empty one: "" in quotes yields an empty word,
    // while a run of blanks yields none. Quotes may sit inside a word, so a"b c"d is the single
    // word ab cd.
    bool quoted = false, have = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            have = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (have)
                out.push_back(cur);
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    if (have)
        out.push_back(cur);
    return out;
}

World::World(std::string root) : root_(std::move(root)) {}

World::~World() { stop(); }

/* One world per root: a second one would take over the device links and sockets of the
 * running one and delete them when it ends, cutting the box off. The lock is held for the
 * life of the world and released by the kernel if the process dies. */
bool World::claim_root() {
    std::string path = root_ + "/.sim/world.lock";
    // Opened without O_TRUNC, because the file may hold the pid of a running world, which is read
    // below when the lock is refused.
    lock_fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_fd_ < 0) {
        fprintf(stderr, "iot-sim: cannot open %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        char pid[32] = "";
        ssize_t n = pread(lock_fd_, pid, sizeof pid - 1, 0);
        pid[n > 0 ? n : 0] = 0;
        if (char *nl = strchr(pid, '\n'))
            *nl = 0;
        fprintf(stderr, "iot-sim: a world is already running in %s (pid %s); talk to it with --control\n",
                root_.c_str(), pid[0] ? pid : "?");
        close(lock_fd_);
        lock_fd_ = -1;
        return false;
    }
    char pid[32];
    int n = snprintf(pid, sizeof pid, "%d\n", int(getpid()));
    // Emptied first, since a shorter pid would leave the tail of a longer one behind. A failure
    // only warns: the lock is what claims the root, the pid is for the message.
    if (ftruncate(lock_fd_, 0) != 0 || pwrite(lock_fd_, pid, size_t(n), 0) != n)
        fprintf(stderr, "iot-sim: cannot record the pid in %s\n", path.c_str());
    return true;
}

bool World::start(const std::vector<std::string> &names) {
    // The tree comes first because the lock file lies inside it, and the lock comes before any
    // peer touches the device links.
    if (!create_tree(root_) || !claim_root())
        return false;
    for (auto &[name, make] : peer_registry()) {
        bool wanted = names.empty();
        for (auto &n : names)
            wanted = wanted || n == name;
        if (!wanted)
            continue;
        auto p = make();
        if (!p->start(root_)) {
            fprintf(stderr, "iot-sim: peer %s failed to start\n", name.c_str());
            // Stops the peers started so far and gives up the lock. The failed peer is not in
            // peers_ yet; its own destructor cleans up after it.
            stop();
            return false;
        }
        peers_.push_back(std::move(p));
    }
    std::string sock = root_ + "/.sim/control.sock";
    // A world that was killed leaves its socket file behind, and bind would fail on it. The lock
    // already held shows that no running world owns it.
    unlink(sock.c_str());
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (sock.size() >= sizeof(addr.sun_path)) {
        fprintf(stderr, "iot-sim: control socket path too long: %s\n", sock.c_str());
    } else if (listen_fd_ >= 0) {
        memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
        // A failure here does not fail start(): the world runs without a control thread, and
        // control() can still be called in-process.
        if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || listen(listen_fd_, 8) != 0) {
            close(listen_fd_);
            listen_fd_ = -1;
        }
    }
    stop_.reset();
    // Set before the threads are created, as both loops end when they find it false.
    running_ = true;
    if (listen_fd_ >= 0)
        control_thread_ = std::thread([this] { control_loop(); });
    uptime_thread_ = std::thread([this] { uptime_loop(); });
    return true;
}

void World::stop() {
    // exchange lets only one caller join the threads. After a failed start() the flag is still
    // false, and just the peers and the lock below are dealt with.
    if (running_.exchange(false)) {
        stop_.raise();
        if (control_thread_.joinable())
            control_thread_.join();
        if (uptime_thread_.joinable())
            uptime_thread_.join();
        if (listen_fd_ >= 0) {
            close(listen_fd_);
            listen_fd_ = -1;
            unlink((root_ + "/.sim/control.sock").c_str());
        }
    }
    // The control thread has been joined by now, so no socket command can reach a peer while it
    // goes. Peers stop in reverse order of their start.
    for (auto it = peers_.rbegin(); it != peers_.rend(); ++it)
        (*it)->stop();
    peers_.clear();
    if (lock_fd_ >= 0) {
        // Closing the descriptor releases the lock. It comes last so that another world cannot
        // claim the root while peers are still stopping.
        close(lock_fd_);
        lock_fd_ = -1;
    }
}

Peer *World::peer(const std::string &name) {
    for (auto &p : peers_)
        if (p->name() == name)
            return p.get();
    return nullptr;
}

std::string World::control(const std::string &line) {
    auto words = split_words(line);
    if (words.empty())
        return "ERR empty command";
    // One command at a time, whether it comes from the socket or from a direct caller.
    std::lock_guard<std::mutex> lock(mu_);
    if (words[0] == "world") {
        if (words.size() == 3 && words[1] == "cd" && words[2].rfind("/", 0) == 0) {
            caller_dir_ = words[2];
            return "OK";
        }
        if (words.size() > 1 && words[1] == "peers") {
            std::string out = "OK";
            for (auto &p : peers_)
                out += " " + p->name();
            return out;
        }
        return "ERR world verbs: peers, cd /DIR";
    }
    Peer *p = peer(words[0]);
    if (!p)
        return "ERR no peer " + words[0];
    // Lets the peer resolve relative file names through caller_path during this call, on this
    // thread.
    t_caller_dir = caller_dir_;
    std::string answer = p->control(std::vector<std::string>(words.begin() + 1, words.end()));
    t_caller_dir.clear();
    event("%s -> %s", line.c_str(), answer.c_str());
    return answer;
}

void World::control_loop() {
    while (running_) {
        // stop() clears running_ before raising the signal, so the 0 returned here leads to the
        // loop test and out.
        if (stop_.wait(listen_fd_, -1) <= 0)
            continue;
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            std::lock_guard<std::mutex> lock(mu_);
            caller_dir_.clear(); /* a "world cd" holds for its own connection only */
        }
        std::string buf;
        char chunk[512];
        // Serves this client until it closes; others wait in the listen queue meanwhile.
        while (running_) {
            if (stop_.wait(fd, -1) <= 0)
                continue;
            ssize_t n = read(fd, chunk, sizeof(chunk));
            if (n <= 0)
                break;
            buf.append(chunk, size_t(n));
            size_t nl;
            // One read may bring several lines or part of one. Complete lines are answered in
            // order, and the rest stays in buf for the next read.
            while ((nl = buf.find('\n')) != std::string::npos) {
                std::string answer = control(buf.substr(0, nl)) + "\n";
                buf.erase(0, nl + 1);
                if (write(fd, answer.data(), answer.size()) < 0)
                    break;
            }
        }
        close(fd);
    }
}

void World::uptime_loop() {
    std::string path = root_ + "/proc/uptime";
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (running_) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Only whole seconds are compared, and the count starts at 1: a start at 100.9 read at
        // 103.1 gives 4.00.
        double up = double(now.tv_sec - start.tv_sec) + 1.0;
        std::string tmp = path + ".tmp";
        if (FILE *f = fopen(tmp.c_str(), "w")) {
            fprintf(f, "%.2f %.2f\n", up, up);
            fclose(f);
            // Replaces the file in one step, so the box does not read a half-written line.
            rename(tmp.c_str(), path.c_str());
        }
        // With no descriptor this is a one-second sleep that a stop cuts short.
        stop_.wait(-1, 1000);
    }
}

} // namespace sim
