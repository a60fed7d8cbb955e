/* The benchmarks' cloud-side client (see mqtt_probe.h). */
#include "mqtt_probe.h"

#include <MQTTAsync.h>
#include <netdb.h>
#include <time.h>

#include <chrono>

#include "core/tcp_nodelay.h"

namespace bench {

// CLOCK_MONOTONIC does not jump when the wall clock is set, so the difference of two readings is a
// true duration.
double monotonic_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

MqttProbe::~MqttProbe() {
    if (!client_) return;
    // MQTTAsync_destroy takes the address of the handle and nulls it, hence the local copy.
    MQTTAsync c = client_;
    MQTTAsync_disconnect(c, nullptr);
    MQTTAsync_destroy(&c);
}

// Runs on a Paho thread. The time is read before the mutex is taken, so waiting for the lock does
// not count as latency.
int MqttProbe::on_message(void *self, char *topic, int, MQTTAsync_message *m) {
    double now = monotonic_seconds();
    auto *p = static_cast<MqttProbe *>(self);
    {
        std::lock_guard<std::mutex> lk(p->mu_);
        // Only the first message on the expected topic counts; later duplicates and other topics
        // are freed unseen.
        if (!p->arrived_ && p->expected_ == topic) {
            p->arrived_ = true;
            p->arrival_s_ = now;
            p->payload_.assign(static_cast<const char *>(m->payload), size_t(m->payloadlen));
            p->cv_.notify_all();
        }
    }
    MQTTAsync_freeMessage(&m);
    MQTTAsync_free(topic);
    // Returning 1 tells Paho the message was taken, which makes freeing it and the topic this
    // callback's job.
    return 1;
}

void MqttProbe::on_done(void *self, MQTTAsync_successData *) {
    auto *p = static_cast<MqttProbe *>(self);
    std::lock_guard<std::mutex> lk(p->mu_);
    p->done_ = 1;
    p->cv_.notify_all();
}

void MqttProbe::on_failed(void *self, MQTTAsync_failureData *) {
    auto *p = static_cast<MqttProbe *>(self);
    std::lock_guard<std::mutex> lk(p->mu_);
    p->done_ = -1;
    p->cv_.notify_all();
}

// Sleeps until on_done or on_failed sets done_, then puts it back to 0 for the next request. A
// timeout returns false, just like a reported failure.
bool MqttProbe::wait_done(int timeout_ms) {
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [this] { return done_ != 0; });
    bool ok = done_ == 1;
    done_ = 0;
    return ok;
}

bool MqttProbe::connect(int port, const std::string &filter) {
    static int next_id = 0;
    std::string uri = "tcp://127.0.0.1:" + std::to_string(port);
    // A broker drops the older session when a client id is reused, so each probe in the process
    // gets its own number.
    std::string id = "bench-probe-" + std::to_string(++next_id);
    MQTTAsync c = nullptr;
    if (MQTTAsync_create(&c, uri.c_str(), id.c_str(), MQTTCLIENT_PERSISTENCE_NONE, nullptr) != MQTTASYNC_SUCCESS)
        return false;
    // Stored before connecting, so the destructor frees the handle even when a later step fails.
    client_ = c;
    MQTTAsync_setCallbacks(c, this, nullptr, &MqttProbe::on_message, nullptr);
    MQTTAsync_connectOptions o = MQTTAsync_connectOptions_initializer;
    o.keepAliveInterval = 60;
    o.cleansession = 1;
    o.onSuccess = &MqttProbe::on_done;
    o.onFailure = &MqttProbe::on_failed;
    o.context = this;
    if (MQTTAsync_connect(c, &o) != MQTTASYNC_SUCCESS || !wait_done(5000)) return false;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo *peer = nullptr;
    if (getaddrinfo("127.0.0.1", std::to_string(port).c_str(), &hints, &peer) == 0) {
        tcp_nodelay_to_peers(peer);
        freeaddrinfo(peer);
    }
    MQTTAsync_responseOptions r = MQTTAsync_responseOptions_initializer;
    r.onSuccess = &MqttProbe::on_done;
    r.onFailure = &MqttProbe::on_failed;
    r.context = this;
    // Waiting for the subscription to be acknowledged keeps the first round_trip from publishing
    // before its answer can be delivered.
    return MQTTAsync_subscribe(c, filter.c_str(), 1, &r) == MQTTASYNC_SUCCESS && wait_done(5000);
}

void MqttProbe::expect(const std::string &topic) {
    std::lock_guard<std::mutex> lk(mu_);
    expected_ = topic;
    arrived_ = false;
}

double MqttProbe::arrival(int timeout_ms, std::string *payload) {
    std::unique_lock<std::mutex> lk(mu_);
    if (!cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [this] { return arrived_; })) return -1;
    if (payload) *payload = payload_;
    return arrival_s_;
}

double MqttProbe::round_trip(const std::string &topic, const std::string &payload, const std::string &answer_topic,
                             int timeout_ms, std::string *answer) {
    if (!client_) return -1;
    {
        // Armed before the publish, since the answer may arrive before this thread starts waiting;
        // the predicate then holds at once.
        std::lock_guard<std::mutex> lk(mu_);
        expected_ = answer_topic;
        arrived_ = false;
    }
    MQTTAsync_message m = MQTTAsync_message_initializer;
    // Paho copies the payload when it queues the message and does not write to it, so casting away
    // const is harmless.
    m.payload = const_cast<char *>(payload.data());
    m.payloadlen = int(payload.size());
    m.qos = 1;
    double start = monotonic_seconds();
    if (MQTTAsync_sendMessage(client_, topic.c_str(), &m, nullptr) != MQTTASYNC_SUCCESS) return -1;
    std::unique_lock<std::mutex> lk(mu_);
    if (!cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [this] { return arrived_; })) return -1;
    if (answer) *answer = payload_;
    return arrival_s_ - start;
}

} // namespace bench
