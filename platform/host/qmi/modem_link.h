/*
 * Connections of the stand-ins to the simulated modem: request connections kept for the next
 * request (see modem_link.cpp) and long-lived subscriptions whose reader thread hands every
 * pushed line to a callback. The
 * reader blocks on its socket without a time limit: a pushed line or the end of the
 * connection wakes it, and stop() shuts the socket down to end it.
 */
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace modem_link {

/* Sends one request line and waits up to timeout_ms for the answer line. False when the
 * simulator is absent or silent. */
bool request(const std::string &line, std::string &answer, int timeout_ms);

/* A subscription ("SUB <topic>"): the first answer must be "OK"; then on_line runs on the
 * reader thread for every pushed line and on_close once when the connection ends (the
 * simulator went away or took the service down) unless stop() came first. */
class Subscription {
public:
    using LineFn = std::function<void(const std::string &)>;
    using CloseFn = std::function<void()>;
    ~Subscription();
    bool open(const std::string &topic, LineFn on_line, CloseFn on_close);
    /* Ends the connection; joins the reader unless called from it. */
    void stop();

private:
    void run();
    int fd_ = -1;
    std::string pending_;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
    LineFn on_line_;
    CloseFn on_close_;
    std::mutex mu_;
};

} // namespace modem_link
