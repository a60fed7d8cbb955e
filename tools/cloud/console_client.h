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
#include <cstdint>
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
    /* A fixed client id with a persistent session (clean session off): the broker keeps the
     * subscriptions and holds QoS 1 messages while the client is away. Empty: a random id and
     * a clean session. */
    std::string client_id;
};

struct Message {
    std::string topic;
    std::string payload;
    int64_t arrived_us = 0;  // wall clock when Paho handed it over, microseconds since 1970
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
    /* Waits up to timeout_ms for a first message, then takes every message already there (at
     * most max) into *out without waiting further. Returns how many it took. */
    size_t receive_all(std::deque<Message> *out, size_t max, int timeout_ms);
    /* Wakes a receive in progress and makes later ones return at once (a stop request; safe
     * from another thread). */
    void interrupt();
    /* True while the connection to the broker is up. */
    bool connected();
    /* Disconnects; no message arrives after it, those that did stay to be received. */
    void close();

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
    bool interrupted_ = false;
    bool persistent_ = false;
};

} // namespace console
