/*
 * The cloud side of the round-trip benchmarks: a Paho asynchronous client (Nagle off on its
 * socket) that publishes without waiting for anything and notes when the answer arrives.
 * The arrival time is taken in Paho's message callback, so the figure is publish-to-answer,
 * with no wait slice of the client in it. One round trip at a time.
 */
#pragma once

#include <MQTTAsync.h>

#include <condition_variable>
#include <mutex>
#include <string>

namespace bench {

class MqttProbe {
public:
    MqttProbe() = default;
    ~MqttProbe();
    MqttProbe(const MqttProbe &) = delete;
    MqttProbe &operator=(const MqttProbe &) = delete;

    /* Connects to 127.0.0.1:port and subscribes to filter (QoS 1). */
    bool connect(int port, const std::string &filter);
    /* Publishes payload on topic (QoS 1) and waits up to timeout_ms for a message on
     * answer_topic. Seconds from the publish to its arrival, or -1; *answer its payload. */
    double round_trip(const std::string &topic, const std::string &payload, const std::string &answer_topic,
                      int timeout_ms, std::string *answer = nullptr);
    /* Waits for a message on topic that the other side sends by itself: expect() before the
     * action that makes it, then arrival(): the monotonic time it arrived, or -1. */
    void expect(const std::string &topic);
    double arrival(int timeout_ms, std::string *payload = nullptr);

private:
    static int on_message(void *self, char *topic, int len, MQTTAsync_message *m);
    static void on_done(void *self, MQTTAsync_successData *);
    static void on_failed(void *self, MQTTAsync_failureData *);
    bool wait_done(int timeout_ms);

    void *client_ = nullptr;
    std::mutex mu_;
    std::condition_variable cv_;
    int done_ = 0; /* 1 success, -1 failure of the last connect/subscribe */
    std::string expected_;
    bool arrived_ = false;
    double arrival_s_ = 0;
    std::string payload_;
};

double monotonic_seconds();

} // namespace bench
