/*
 * Starts, watches and stops the real servers that the cloud tests talk to. Each server's start()
 * writes a configuration into its directory, passes a command line to Child and polls until the
 * port is in use. Child forks and keeps the pid that running() and stop() share, with -1 meaning
 * no child to wait for. TCP servers are probed by connecting, while the NTP server is looked up in
 * the kernel's socket table, since UDP has no connection to accept.
 */
#include "bench_peers.h"
#include "support/programs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace cloud_test {

// True means only that the fork worked: a failed chdir or exec shows up later as a child that
// ended with status 127. Call it only when no child is held, since pid_ is overwritten.
bool Child::start(const std::vector<std::string> &argv, const std::string &log, const std::string &cwd,
                  const std::vector<std::string> &env) {
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // Output still buffered at the fork would exist in both processes and could be written twice.
    fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0)
        return false;
    if (pid_ == 0) {
        // Opened for appending, so a restarted peer adds to its earlier log.
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(127);
        // putenv keeps the pointer, not a copy; the strings live in the child's memory until exec
        // replaces it.
        for (const std::string &e : env)
            putenv(const_cast<char *>(e.c_str()));
        // The child leads its own process group, which lets stop() signal it together with its
        // descendants.
        setpgid(0, 0);
        /* A peer never outlives the test that started it, even when the test is killed. */
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        iot_test::exec_program(args[0], args.data());
        _exit(127);
    }
    return true;
}

// Also reaps a child that has ended and forgets its pid, so that stop() can't signal a number the
// system has reused.
bool Child::running() {
    if (pid_ <= 0)
        return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void Child::stop() {
    if (pid_ <= 0)
        return;
    kill(-pid_, SIGTERM);
    // 200 rounds of 10 ms give the group about 2 s to end before SIGKILL.
    for (int i = 0; i < 200; ++i) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool tcp_port_open(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

/* A UDP socket bound to the port on 127.0.0.1 or any address, as this network namespace's
 * /proc/net/udp lists it. */
bool udp_port_bound(int port) {
    std::ifstream udp("/proc/net/udp");
    char want[2][32];
    snprintf(want[0], sizeof want[0], "0100007F:%04X ", port);
    snprintf(want[1], sizeof want[1], "00000000:%04X ", port);
    for (std::string line; std::getline(udp, line);)
        if (line.find(want[0]) != std::string::npos || line.find(want[1]) != std::string::npos)
            return true;
    return false;
}

/* Up to 30 s: a server starting on a loaded machine may take seconds to listen; the wait
 * ends when it does. */
bool wait_until(const std::function<bool()> &ready) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool wait_port_open(int port) { return wait_until([port] { return tcp_port_open(port); }); }

std::string built(const std::string &relative) { return std::string(IOT_BUILD_DIR) + "/" + relative; }

bool Broker::start() {
    // The port in the file names keeps two brokers in one directory apart.
    std::string conf = dir_ + "/mosquitto-" + std::to_string(port_) + ".conf";
    std::ofstream(conf) << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                        << "user root\nset_tcp_nodelay true\n" << extra_;
    if (!proc_.start({"/usr/sbin/mosquitto", "-c", conf}, dir_ + "/mosquitto-" + std::to_string(port_) + ".log"))
        return false;
    return wait_port_open(port_);
}

bool HttpServer::start() {
    const std::string logs = dir_ + "/nginx";
    std::filesystem::create_directories(www());
    std::filesystem::create_directories(logs);
    const std::string conf = logs + "/nginx.conf";
    // Without daemon and master process, nginx stays the very process whose pid Child holds.
    std::ofstream(conf) << "user root root;\ndaemon off;\nmaster_process off;\npid " << logs << "/nginx.pid;\n"
                        << "error_log " << logs << "/error.log;\nevents { worker_connections 32; }\nhttp {\n"
                        << "  access_log " << logs << "/access.log;\n  default_type application/octet-stream;\n"
                        << "  client_body_temp_path " << logs << ";\n  proxy_temp_path " << logs << ";\n"
                        << "  fastcgi_temp_path " << logs << ";\n  uwsgi_temp_path " << logs << ";\n"
                        << "  scgi_temp_path " << logs << ";\n"
                        << "  server { listen 127.0.0.1:" << port_ << "; root " << www() << "; }\n}\n";
    if (!proc_.start({"/usr/sbin/nginx", "-e", logs + "/error.log", "-p", logs, "-c", conf}, logs + "/nginx.out"))
        return false;
    return wait_port_open(port_);
}

bool NtpServer::start() {
    std::string conf = dir_ + "/chrony.conf";
    std::ofstream(conf) << "local stratum 1\nallow 127.0.0.1\nport 123\ncmdport 0\nbindaddress 127.0.0.1\n"
                        << "driftfile " << dir_ << "/chrony.drift\npidfile " << dir_ << "/chronyd.pid\n";
    // -d keeps chronyd in the foreground, so running() can tell when it ended early.
    if (!proc_.start({"/usr/sbin/chronyd", "-x", "-d", "-u", "root", "-f", conf}, dir_ + "/chrony.log"))
        return false;
    // Serving once it has bound port 123, unless it ended first.
    return wait_until([this] { return udp_port_bound(123) || !proc_.running(); }) && proc_.running() && udp_port_bound(123);
}

} // namespace cloud_test
