// Real peers of the cloud end-to-end tests, each in the test binary's private network
// namespace: a mosquitto broker, a chrony NTP server serving its local clock (-x: it never
// touches the clock), nginx serving firmware files, and the box itself (iot-launcher running the built library in a sandbox).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace cloud_test {

/* A child process with its output in a file; stopped (SIGTERM, then SIGKILL) on destruction. */
class Child {
public:
    Child() = default;
    ~Child() { stop(); }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    bool start(const std::vector<std::string> &argv, const std::string &log, const std::string &cwd = "",
               const std::vector<std::string> &env = {});
    void stop();
    bool running();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

class Broker {
public:
    /* extra: more mosquitto configuration for the listener (TLS files, require_certificate). */
    explicit Broker(std::string dir, int port = 1883, std::string extra = "")
        : dir_(std::move(dir)), port_(port), extra_(std::move(extra)) {}
    /* Starts mosquitto and waits until it accepts connections. */
    bool start();
    void stop() { proc_.stop(); }
    int port() const { return port_; }

private:
    std::string dir_;
    int port_;
    std::string extra_;
    Child proc_;
};

class NtpServer {
public:
    explicit NtpServer(std::string dir) : dir_(std::move(dir)) {}
    /* Starts chronyd -x -d on 127.0.0.1:123 (local stratum 1) and waits until it answers. */
    bool start();
    void stop() { proc_.stop(); }

private:
    std::string dir_;
    Child proc_;
};

/* nginx serving the files of <dir>/www on 127.0.0.1:port (firmware downloads). */
class HttpServer {
public:
    explicit HttpServer(std::string dir, int port = 8080) : dir_(std::move(dir)), port_(port) {}
    /* Creates <dir>/www, starts nginx in the foreground and waits until it accepts connections. */
    bool start();
    void stop() { proc_.stop(); }
    int port() const { return port_; }
    std::string www() const { return dir_ + "/www"; }

private:
    std::string dir_;
    int port_;
    Child proc_;
};

/* True when something accepts TCP connections on 127.0.0.1:port. */
bool tcp_port_open(int port);
/* Waits up to 3 s for tcp_port_open(port): a server started in the background is listening. */
bool wait_port_open(int port);
/* Path of a built program below the build directory. */
std::string built(const std::string &relative);

} // namespace cloud_test
