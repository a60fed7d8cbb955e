/*
 * iot-bench-bare-client HOST PORT: the baseline of the cloud benchmarks, a bare Paho
 * asynchronous client that holds one session and nothing else. It subscribes to
 * "bench/bare/request/+" and answers each message at once on "bench/bare/response" (QoS 1,
 * as the box answers a command), with Nagle's algorithm off on its socket as the box has it.
 * Otherwise it idles, so its figures are what a client that only holds a session costs.
 */
#include <MQTTAsync.h>
#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/tcp_nodelay.h"

namespace {

MQTTAsync g_client = nullptr;
std::atomic<bool> g_connected{false};

int on_message(void *, char *topic, int, MQTTAsync_message *m) {
    MQTTAsync_message answer = MQTTAsync_message_initializer;
    answer.payload = m->payload;
    answer.payloadlen = m->payloadlen;
    answer.qos = 1;
    MQTTAsync_sendMessage(g_client, "bench/bare/response", &answer, nullptr);
    MQTTAsync_freeMessage(&m);
    MQTTAsync_free(topic);
    return 1;
}

void on_connect(void *, MQTTAsync_successData *) { g_connected = true; }

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: iot-bench-bare-client HOST PORT\n");
        return 2;
    }
    std::string uri = std::string("tcp://") + argv[1] + ":" + argv[2];
    if (MQTTAsync_create(&g_client, uri.c_str(), "bench-bare", MQTTCLIENT_PERSISTENCE_NONE, nullptr) !=
        MQTTASYNC_SUCCESS)
        return 1;
    MQTTAsync_setCallbacks(g_client, nullptr, nullptr, on_message, nullptr);
    MQTTAsync_connectOptions o = MQTTAsync_connectOptions_initializer;
    o.keepAliveInterval = 60;
    o.cleansession = 1;
    o.onSuccess = on_connect;
    if (MQTTAsync_connect(g_client, &o) != MQTTASYNC_SUCCESS)
        return 1;
    for (int i = 0; i < 500 && !g_connected; ++i)
        usleep(10000);
    if (!g_connected)
        return 1;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo *peer = nullptr;
    if (getaddrinfo(argv[1], argv[2], &hints, &peer) == 0) {
        tcp_nodelay_to_peers(peer);
        freeaddrinfo(peer);
    }
    MQTTAsync_subscribe(g_client, "bench/bare/request/+", 1, nullptr);
    printf("ready\n");
    fflush(stdout);
    for (;;)
        pause();
}
