#include "console_client.h"

#include <MQTTClient.h>

#include <chrono>
#include <random>

namespace console {

Client::~Client() {
    if (client_) {
        MQTTClient c = client_;
        MQTTClient_disconnect(c, 500);
        MQTTClient_destroy(&c);
    }
}

bool Client::connect(const BrokerOptions &o, std::string *error) {
    std::string uri = "tcp://" + o.host + ":" + std::to_string(o.port);
    std::mt19937 rng(unsigned(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string id = "iot-cloud-" + std::to_string(rng() % 1000000);
    MQTTClient c = nullptr;
    if (MQTTClient_create(&c, uri.c_str(), id.c_str(), MQTTCLIENT_PERSISTENCE_NONE, nullptr) != MQTTCLIENT_SUCCESS) {
        *error = "cannot create a client for " + uri;
        return false;
    }
    client_ = c;
    MQTTClient_connectOptions opts = MQTTClient_connectOptions_initializer;
    opts.keepAliveInterval = 30;
    opts.cleansession = 1;
    opts.connectTimeout = 5;
    if (!o.user.empty())
        opts.username = o.user.c_str();
    if (!o.pass.empty())
        opts.password = o.pass.c_str();
    int rc = MQTTClient_connect(c, &opts);
    if (rc != MQTTCLIENT_SUCCESS) {
        *error = "cannot connect to " + uri + " (code " + std::to_string(rc) + ")";
        return false;
    }
    return true;
}

bool Client::subscribe(const std::string &filter) {
    return client_ && MQTTClient_subscribe(client_, filter.c_str(), 1) == MQTTCLIENT_SUCCESS;
}

bool Client::publish(const std::string &topic, const std::string &payload) {
    if (!client_)
        return false;
    MQTTClient_deliveryToken token = 0;
    int rc = MQTTClient_publish(client_, topic.c_str(), int(payload.size()), payload.data(), 1, 0, &token);
    return rc == MQTTCLIENT_SUCCESS && MQTTClient_waitForCompletion(client_, token, 5000) == MQTTCLIENT_SUCCESS;
}

bool Client::receive(Message *out, int timeout_ms) {
    if (!client_)
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        char *topic = nullptr;
        int topic_len = 0;
        MQTTClient_message *msg = nullptr;
        int rc = MQTTClient_receive(client_, &topic, &topic_len, &msg, unsigned(left.count()));
        if (rc != MQTTCLIENT_SUCCESS && rc != MQTTCLIENT_TOPICNAME_TRUNCATED)
            return false;
        if (!msg)
            continue;  // time-out slice without a message
        out->topic = topic_len > 0 ? std::string(topic, size_t(topic_len)) : std::string(topic);
        out->payload.assign(static_cast<const char *>(msg->payload), size_t(msg->payloadlen));
        MQTTClient_freeMessage(&msg);
        MQTTClient_free(topic);
        return true;
    }
}

} // namespace console
