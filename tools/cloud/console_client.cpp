#include "console_client.h"

#include <MQTTAsync.h>
#include <netdb.h>

#include <chrono>
#include <random>

#include "core/tcp_nodelay.h"

namespace console {

struct Client::Callbacks {
    static Client *of(void *self) { return static_cast<Client *>(self); }
    static void finish(void *self, int outcome) {
        std::lock_guard<std::mutex> lk(of(self)->mu_);
        of(self)->outcome_ = outcome;
        of(self)->cv_.notify_all();
    }
    static void done(void *self, MQTTAsync_successData *) { finish(self, 1); }
    static void failed(void *self, MQTTAsync_failureData *) { finish(self, -1); }
    static int message(void *self, char *topic, int topic_len, MQTTAsync_message *m) {
        Message out;
        out.topic = topic_len > 0 ? std::string(topic, size_t(topic_len)) : std::string(topic);
        out.payload.assign(static_cast<const char *>(m->payload), size_t(m->payloadlen));
        out.arrived_us = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
        MQTTAsync_freeMessage(&m);
        MQTTAsync_free(topic);
        std::lock_guard<std::mutex> lk(of(self)->mu_);
        of(self)->inbox_.push_back(std::move(out));
        of(self)->cv_.notify_all();
        return 1;
    }
    static void lost(void *self, char *cause) {
        if (cause)
            MQTTAsync_free(cause);
        std::lock_guard<std::mutex> lk(of(self)->mu_);
        of(self)->lost_ = true;
        of(self)->outcome_ = -1;
        of(self)->cv_.notify_all();
    }
    /* A persistent client is reconnected by Paho; the broker kept its session. */
    static void reconnected(void *self, char *) {
        std::lock_guard<std::mutex> lk(of(self)->mu_);
        of(self)->lost_ = false;
    }
    static MQTTAsync_responseOptions response(Client *c) {
        MQTTAsync_responseOptions r = MQTTAsync_responseOptions_initializer;
        r.onSuccess = done;
        r.onFailure = failed;
        r.context = c;
        return r;
    }
};

Client::~Client() { close(); }

void Client::close() {
    if (client_) {
        MQTTAsync c = client_;
        MQTTAsync_disconnectOptions d = MQTTAsync_disconnectOptions_initializer;
        d.timeout = 500;
        MQTTAsync_disconnect(c, &d);
        MQTTAsync_destroy(&c);
        client_ = nullptr;
    }
}

bool Client::wait_request(int timeout_ms) {
    std::unique_lock<std::mutex> lk(mu_);
    // The condition is tested before sleeping, so an outcome set before this call is not missed. A
    // time-out leaves outcome_ at 0 and gives false; resetting it below makes the next request
    // start as pending.
    cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [this] { return outcome_ != 0; });
    bool ok = outcome_ == 1;
    outcome_ = 0;
    return ok;
}

bool Client::connect(const BrokerOptions &o, std::string *error) {
    const bool tls = !o.ca_file.empty();
    std::string uri = (tls ? "ssl://" : "tcp://") + o.host + ":" + std::to_string(o.port);
    std::mt19937 rng(unsigned(std::chrono::steady_clock::now().time_since_epoch().count()));
    const bool persistent = !o.client_id.empty();
    std::string id = persistent ? o.client_id : "iot-cloud-" + std::to_string(rng() % 1000000);
    MQTTAsync c = nullptr;
    if (MQTTAsync_create(&c, uri.c_str(), id.c_str(), MQTTCLIENT_PERSISTENCE_NONE, nullptr) != MQTTASYNC_SUCCESS) {
        *error = "cannot create a client for " + uri;
        return false;
    }
    client_ = c;
    MQTTAsync_setCallbacks(c, this, &Callbacks::lost, &Callbacks::message, nullptr);
    persistent_ = persistent;
    if (persistent) {
        MQTTAsync_setConnected(c, this, &Callbacks::reconnected);
    }
    MQTTAsync_connectOptions opts = MQTTAsync_connectOptions_initializer;
    opts.keepAliveInterval = 30;
    opts.cleansession = persistent ? 0 : 1;
    opts.automaticReconnect = persistent ? 1 : 0;
    opts.minRetryInterval = 1;
    opts.maxRetryInterval = 5;
    opts.connectTimeout = 5;
    opts.onSuccess = &Callbacks::done;
    opts.onFailure = &Callbacks::failed;
    opts.context = this;
    if (!o.user.empty())
        opts.username = o.user.c_str();
    if (!o.pass.empty())
        opts.password = o.pass.c_str();
    MQTTAsync_SSLOptions ssl = MQTTAsync_SSLOptions_initializer;
    if (tls) {
        ssl.trustStore = o.ca_file.c_str();
        ssl.keyStore = o.cert_file.empty() ? nullptr : o.cert_file.c_str();
        ssl.privateKey = o.key_file.empty() ? nullptr : o.key_file.c_str();
        ssl.enableServerCertAuth = 1;
        ssl.verify = 1;
        ssl.disableDefaultTrustStore = 1;
        opts.ssl = &ssl;
    }
    if (MQTTAsync_connect(c, &opts) != MQTTASYNC_SUCCESS || !wait_request(6000)) {
        *error = "cannot connect to " + uri;
        return false;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *peers = nullptr;
    if (getaddrinfo(o.host.c_str(), std::to_string(o.port).c_str(), &hints, &peers) == 0) {
        tcp_nodelay_to_peers(peers);
        freeaddrinfo(peers);
    }
    return true;
}

bool Client::subscribe(const std::string &filter) {
    if (!client_)
        return false;
    MQTTAsync_responseOptions r = Callbacks::response(this);
    return MQTTAsync_subscribe(client_, filter.c_str(), 1, &r) == MQTTASYNC_SUCCESS && wait_request(5000);
}

bool Client::publish(const std::string &topic, const std::string &payload) {
    if (!client_)
        return false;
    MQTTAsync_message m = MQTTAsync_message_initializer;
    m.payload = const_cast<char *>(payload.data());
    m.payloadlen = int(payload.size());
    m.qos = 1;
    MQTTAsync_responseOptions r = Callbacks::response(this);
    return MQTTAsync_sendMessage(client_, topic.c_str(), &m, &r) == MQTTASYNC_SUCCESS && wait_request(5000);
}

bool Client::receive(Message *out, int timeout_ms) {
    if (!client_)
        return false;
    std::unique_lock<std::mutex> lk(mu_);
    if (!cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                      [this] { return lost_ || interrupted_ || !inbox_.empty(); }) ||
        inbox_.empty())
        return false;
    *out = std::move(inbox_.front());
    inbox_.pop_front();
    return true;
}

size_t Client::receive_all(std::deque<Message> *out, size_t max, int timeout_ms) {
    std::unique_lock<std::mutex> lk(mu_);
    // A persistent client waits through a lost connection: Paho dials again.
    cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                 [this] { return (lost_ && !persistent_) || interrupted_ || !inbox_.empty(); });
    size_t n = 0;
    for (; n < max && !inbox_.empty(); ++n) {
        out->push_back(std::move(inbox_.front()));
        inbox_.pop_front();
    }
    return n;
}

void Client::interrupt() {
    std::lock_guard<std::mutex> lk(mu_);
    interrupted_ = true;
    cv_.notify_all();
}

bool Client::connected() { return client_ && MQTTAsync_isConnected(client_); }

} // namespace console
