/*
 * The console's MQTT client (Paho's asynchronous client): connects to the broker as the back
 * end would, subscribes, publishes hex text and waits for messages with a time-out. Paho's
 * threads queue arriving messages and report finished requests (connect, subscribe, publish
 * acknowledged); the caller's thread waits on that, so no call waits out a fixed slice (Paho's
 * synchronous client sleeps 100 ms steps around its connect and publish waits). Nagle's
 * algorithm is off on the socket, so a publish leaves at once even while an acknowledgement
 * is in flight.
 */
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace console {

struct BrokerOptions {
    std::string host = "127.0.0.1";
    int port = 1883;
    std::string user;
    std::string pass;  // never printed
    /* TLS: with a CA file the console dials ssl:// and checks the broker's certificate and
     * name against it; cert and key add a client certificate. */
    std::string ca_file, cert_file, key_file;
};

struct Message {
    std::string topic;
    std::string payload;
};

class Client {
public:
    Client() = default;
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    /* Connects; false with a message in *error. */
    bool connect(const BrokerOptions &opts, std::string *error);
    bool subscribe(const std::string &filter);
    /* Publishes (QoS 1) and waits until the broker acknowledged it. */
    bool publish(const std::string &topic, const std::string &payload);
    /* Next message within timeout_ms; false when none came or the connection was lost. */
    bool receive(Message *out, int timeout_ms);

private:
    struct Callbacks; /* Paho's callbacks, in the .cpp */
    /* Waits for the outcome of the request started last (connect, subscribe or publish). */
    bool wait_request(int timeout_ms);

    void *client_ = nullptr;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Message> inbox_;
    int outcome_ = 0; /* of the request in progress: 1 done, -1 failed, 0 pending */
    bool lost_ = false;
};

} // namespace console
