/*
 * The simulated modem's platform-service socket <root>/.sim/modem.sock.
 *
 * Threads: one accept thread, one thread per connection (a request connection answers its
 * lines; a "SUB <topic>" connection stays open and receives pushed lines) and one delivery
 * thread that sends delayed notifications in due order. stop() ends them all within a second.
 */
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/modem/modem.h"
#include "sim/world/stop_signal.h"

namespace sim {

class ModemServer {
public:
    explicit ModemServer(Modem &modem) : modem_(modem) {}
    ~ModemServer() { stop(); }
    bool start(const std::string &socket_path);
    void stop();

    /* Queues a line for the subscribers of topic. */
    void push(const std::string &topic, const std::string &line, int delay_ms);
    /* Closes every subscription of topic. */
    void close_topic(const std::string &topic);

private:
    void accept_loop();
    void serve(int fd, std::atomic<bool> *done);
    void reap();
    void deliver_loop();
    std::string answer(const std::string &line);

    Modem &modem_;
    std::string path_;
    int listen_fd_ = -1;
    std::atomic<bool> running_{false};
    StopSignal stop_;  // wakes the accept thread for the stop
    std::thread accept_thread_, deliver_thread_;
    std::mutex conn_mu_;
    struct Conn {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::list<Conn> conns_; /* finished ones are joined by the accept thread */
    std::vector<int> conn_fds_;
    std::multimap<std::string, int> subscribers_; /* topic -> fd */
    struct Pending {
        int64_t due;
        std::string topic, line;
    };
    std::mutex queue_mu_;
    std::condition_variable queue_cv_;
    std::list<Pending> queue_;
};

} // namespace sim
