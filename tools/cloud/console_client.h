/*
 * The console's MQTT client (Paho's synchronous client): connects to the broker as the back
 * end would, subscribes, publishes hex text and waits for messages with a time-out. One
 * thread only.
 */
#pragma once

#include <string>

namespace console {

struct BrokerOptions {
    std::string host = "127.0.0.1";
    int port = 1883;
    std::string user;
    std::string pass;  // never printed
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
    bool publish(const std::string &topic, const std::string &payload);
    /* Next message within timeout_ms; false when none came. */
    bool receive(Message *out, int timeout_ms);

private:
    void *client_ = nullptr;
};

} // namespace console
