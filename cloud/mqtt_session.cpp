/*
 * The MQTT session: one Paho asynchronous client, created fresh on every redial.
 *
 * Threads:
 *   - the supervision loop calls check_mqqt_connected() once a second (redial, subscribe,
 *     health check) and the LTE manager calls free_mqtt();
 *   - the publishing threads (report, cloud handler, update jobs) call opencpu_mqtt_pub/post;
 *   - Paho's own threads run the callbacks below.
 *
 * After every successful connect the supervision pass turns Nagle's algorithm off on the new
 * client's socket, then subscribes, so every command arrives on a socket without it.
 *
 * Rules that keep Paho 1.3.12 safe:
 *   - every call on the client handle (create, connect, subscribe, send, is-connected,
 *     unsubscribe, destroy) happens under mqtt_mutex and never inside a library callback;
 *     the success/failure callbacks run with the library's own lock held, so they only set
 *     flags. The subscriptions that follow a successful connect are therefore made by the
 *     next supervision pass, not by the connect callback;
 *   - each client gets a generation number, passed to Paho as the callback context. A callback
 *     of an older client (still running while its successor exists) changes no flag;
 *   - before a client is destroyed, message callbacks still running on it are waited for.
 *
 * Flags and counters are atomics: single words written whole, read as hints by the next pass.
 */
#include "cloud/mqtt_session.h"

#include <MQTTAsync.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "cellular/identity.h"
#include "cellular/lte.h"
#include "cloud/broker_trial.h"
#include "cloud/external.h"
#include "cloud/fleet_spread.h"
#include "cloud/mqtt_dial.h"
#include "cloud/mqtt_tls.h"
#include "core/config.h"
#include "core/log.h"
#include "core/tcp_nodelay.h"
#include "platform/host/os/iot_os.h"

namespace {

constexpr int kStartFailedCount = 26;  // the first check after start-up dials at once
constexpr int kRedialAfterFailures = 20;
constexpr int kRedialsBeforeLteCycle = 4;
constexpr const char *kRespTopicRoot = "/iotresp";

/* Topics subscribed after every connect, in this order. */
struct RequestTopic {
    const char *format;
    const char *label;
};
constexpr RequestTopic kRequestTopics[] = {
    {"cv/ebike/devices/%s/extra_data/request/+", "extra data topic"},
    {"cv/ebike/devices/%s/cmd/request/+", "cmd topic"},
    {"cv/ebike/devices/%s/ota/request/+", "ota topic"},
    {"cv/ebike/devices/%s/adv/request/+", "adv topic"},
};

std::recursive_mutex mqtt_mutex;
MQTTAsync Mqtt_Client = nullptr;  // guarded by mqtt_mutex
char ClientID_Buf[20];            // guarded by mqtt_mutex
char Imei_Buf[20];                // guarded by mqtt_mutex
char IotReqTopic_Buf[64];         // guarded by mqtt_mutex
char MqttService_Buf[96];         // guarded by mqtt_mutex
char MqttHost_Buf[64];            // guarded by mqtt_mutex
char MqttPort_Buf[8];             // guarded by mqtt_mutex

std::atomic<int> mqtt_onSubscribel_success{0};
std::atomic<int> mqtt_force_redial{0};
std::atomic<int> mqtt_failed_count{kStartFailedCount};
std::atomic<int> mqtt_retry_count{0};
std::atomic<int> mReLoadMQTTFailedCnt{0};
std::atomic<int> mqtt_lost{0};  // the current client's session was lost; cleared by the next redial
int g_redial_hold = -1;         // supervision thread: passes the held redial still waits, -1 none drawn
std::atomic<mqtt_recv_cb> mqtt_callback{nullptr};

std::atomic<intptr_t> g_generation{0};       // generation of the current client (0: none)
std::atomic<intptr_t> g_subscribe_pending{0}; // generation whose connect succeeded
std::atomic<int> g_clients_created{0};

/* Message callbacks running and messages the library holds, changed under g_count_mu with
 * g_count_cv signalled, so a client's teardown and a restart can wait for them to drain. */
std::mutex g_count_mu;
std::condition_variable g_count_cv;
int g_messages_in_callback = 0; // under g_count_mu
uint32_t g_sent = 0;            // messages handed to the library, under g_count_mu
uint32_t g_completed = 0;       // of those, acknowledged or failed, under g_count_mu

void count_message_callback(int delta) {
    std::lock_guard<std::mutex> lk(g_count_mu);
    g_messages_in_callback += delta;
    g_count_cv.notify_all();
}
void count_sent() {
    std::lock_guard<std::mutex> lk(g_count_mu);
    ++g_sent;
}
void count_completed() {
    std::lock_guard<std::mutex> lk(g_count_mu);
    ++g_completed;
    g_count_cv.notify_all();
}
/* What a destroyed client still held is gone with it. */
void count_all_completed() {
    std::lock_guard<std::mutex> lk(g_count_mu);
    g_completed = g_sent;
    g_count_cv.notify_all();
}


intptr_t generation_of(void *context) { return reinterpret_cast<intptr_t>(context); }
bool is_current(void *context) { return generation_of(context) == g_generation.load(); }

// Requests of the current client the library has not answered yet (the connect, the
// subscriptions), so a caller can wait for the session to settle instead of sleeping.
std::mutex g_flight_mu;
std::condition_variable g_flight_cv;
int g_in_flight = 0;  // under g_flight_mu

void flight_started(int n) {
    std::lock_guard<std::mutex> lk(g_flight_mu);
    g_in_flight += n;
}
/* An answer from the library (a callback of any client: only the current one's count). */
void flight_answered(void *context) {
    std::lock_guard<std::mutex> lk(g_flight_mu);
    if (is_current(context) && g_in_flight > 0)
        --g_in_flight;
    g_flight_cv.notify_all();
}
void flight_reset() {
    std::lock_guard<std::mutex> lk(g_flight_mu);
    g_in_flight = 0;
    g_flight_cv.notify_all();
}

/* A failure or loss on the current client: publishing stops, the next check redials. */
bool force_redial_if_current(void *context) {
    if (!is_current(context))
        return false;
    mqtt_onSubscribel_success = 0;
    mqtt_force_redial = 1;
    return true;
}

void onSubscribe_Success(void *context, MQTTAsync_successData *) {
    flight_answered(context);
    if (!is_current(context))
        return;
    mqtt_failed_count = 0;
    mqtt_onSubscribel_success = 1;
    set_dial_mqtt_success();
    printf("%d /%s \n", __LINE__, __func__);
}

void onSubscribe_Failure(void *context, MQTTAsync_failureData *response) {
    printf("Subscribe failed, rc %d\n", response ? response->code : 0);
    force_redial_if_current(context);
    flight_answered(context);
}

void onConnect_Success(void *context, MQTTAsync_successData *) {
    if (is_current(context))
        g_subscribe_pending = generation_of(context);
    flight_answered(context);
}

void onConnect_Failure(void *context, MQTTAsync_failureData *response) {
    printf(" %d /%s \n", __LINE__, __func__);
    if (response && is_current(context))
        mlog(IOT_LOG_ERROR, "MQTT connect failed: code %d%s%s\n", response->code, response->message ? ": " : "",
             response->message ? response->message : "");
    force_redial_if_current(context);
    flight_answered(context);
}

void MQTT_Connect_Lost(void *context, char *) {
    printf(" %d /%s \n", __LINE__, __func__);
    if (force_redial_if_current(context)) {
        mqtt_lost = 1;
        set_sysboot_code(0);
    }
}

int MQTT_Message_Arrivd(void *, char *topic, int, MQTTAsync_message *message) {
    if (!message) {
        printf("%d/%s : message is NULL\n", __LINE__, __func__);
        return 0;
    }
    if (!message->payload) {
        printf("%d/%s : message payload is NULL\n", __LINE__, __func__);
        return 0;
    }
    count_message_callback(1);
    printf("%d/%s : msg len:%d\n", __LINE__, __func__, message->payloadlen);
    mqtt_failed_count = 0;
    if (mqtt_recv_cb cb = mqtt_callback.load()) {
        /* No free buffer: the library keeps the message (not taken) at the head of its queue
         * and hands it again on its next cycle, which the next packet (the acknowledgement of
         * the answer that freed a buffer) or its one-second timer brings. The callback does
         * not wait here: the library holds its lock while it runs, so the handler could not
         * publish the answer that frees the buffer, and the library would not read the
         * acknowledgements of the box's own messages meanwhile (it sends them again after
         * the retry interval: duplicate answers). */
        if (!cb(topic, static_cast<const char *>(message->payload), message->payloadlen)) {
            printf("%d/%s : receive pool full, the message stays with the library\n", __LINE__, __func__);
            count_message_callback(-1);
            return 0;
        }
    }
    MQTTAsync_freeMessage(&message);
    MQTTAsync_free(topic);
    count_message_callback(-1);
    return 1;
}

void on_send_done(void *, MQTTAsync_successData *) { count_completed(); }
void on_send_failed(void *, MQTTAsync_failureData *) { count_completed(); }

/* Turns Nagle's algorithm off on the current client's freshly connected socket, found by the
 * broker's address (see core/tcp_nodelay.h): a command's answer then leaves right behind its
 * acknowledgement. mqtt_mutex held, so no other client of ours exists. */
void set_nodelay_on_session_socket() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *peers = nullptr;
    if (iot_getaddrinfo(MqttHost_Buf, MqttPort_Buf, &hints, &peers) != 0)
        return;
    if (tcp_nodelay_to_peers(peers) == 0)
        mlog(IOT_LOG_ERROR, "%d/%s no connected socket to %s:%s\n", __LINE__, __func__, MqttHost_Buf, MqttPort_Buf);
    iot_freeaddrinfo(peers);
}

/* Subscribes the four request topics once the current client's connect succeeded. Runs on
 * the supervision thread; mqtt_mutex held. */
void subscribe_request_topics() {
    intptr_t gen = g_generation.load();
    if (!Mqtt_Client || gen == 0 || g_subscribe_pending.load() != gen)
        return;
    g_subscribe_pending = 0;
    set_nodelay_on_session_socket();
    for (const RequestTopic &t : kRequestTopics) {
        snprintf(IotReqTopic_Buf, sizeof IotReqTopic_Buf, t.format, Imei_Buf);
        printf(" %d /%s : %s:%s\n", __LINE__, __func__, t.label, IotReqTopic_Buf);
        if (t.format == kRequestTopics[1].format)
            mlog(IOT_LOG_TRACE, " %d /%s : cmd topic:%s\n", __LINE__, __func__, IotReqTopic_Buf);
        MQTTAsync_responseOptions opts = MQTTAsync_responseOptions_initializer;
        opts.onSuccess = onSubscribe_Success;
        opts.onFailure = onSubscribe_Failure;
        opts.context = reinterpret_cast<void *>(gen);
        flight_started(1);
        int rc = MQTTAsync_subscribe(Mqtt_Client, IotReqTopic_Buf, 1, &opts);
        if (rc != MQTTASYNC_SUCCESS) {
            flight_answered(opts.context);
            printf("Failed to start subscribe, return code %d\n", rc);
            mqtt_force_redial = 1;
        }
    }
}

/* Sends one message on the current client (QoS 1, not retained). */
int send_locked(const char *topic, const void *payload, int len) {
    if (!Mqtt_Client) {
        printf(" ## Mqtt_Client == NULL \r");
        return 0;
    }
    MQTTAsync_message msg = MQTTAsync_message_initializer;
    msg.payload = const_cast<void *>(payload);
    msg.payloadlen = len;
    msg.qos = 1;
    msg.retained = 0;
    MQTTAsync_responseOptions opts = MQTTAsync_responseOptions_initializer;
    opts.onSuccess = on_send_done;
    opts.onFailure = on_send_failed;
    count_sent();
    int rc = MQTTAsync_sendMessage(Mqtt_Client, topic, &msg, &opts);
    if (rc != MQTTASYNC_SUCCESS) {
        count_completed();
        printf("Failed to start sendMessage, return code %d\n", rc);
        return 0;
    }
    printf(" ##send Message successed \n");
    return 1;
}

/* Waits (bounded) until no message callback runs on a client about to be destroyed. */
void wait_for_message_callbacks() {
    {
        std::unique_lock<std::mutex> lk(g_count_mu);
        g_count_cv.wait_for(lk, std::chrono::seconds(2), [] { return g_messages_in_callback == 0; });
    }
    // The library touches the client briefly after a callback returns; let it finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

extern "C" {

int opencpu_mqtt_connect(mqtt_conf *conf) {
    std::lock_guard<std::recursive_mutex> lock(mqtt_mutex);
    if (Mqtt_Client)
        free_mqtt();  // a second connect never leaks the first client
    g_generation = 0;
    if (!conf)
        return -1;
    memset(ClientID_Buf, 0, sizeof ClientID_Buf);
    if (get_imei(ClientID_Buf) <= 9 || strlen(ClientID_Buf) <= 9)
        return -1;
    memset(Imei_Buf, 0, sizeof Imei_Buf);
    get_imei(Imei_Buf);
    if (strlen(Imei_Buf) < 10) {
        mlog(IOT_LOG_ERROR, " %d /%s  get imei failed:\n", __LINE__, __func__);
        return -1;
    }
    /* TLS when configured; a TLS setting that cannot be used stops the connect (never plain). */
    static cloud::TlsFiles tls_files;  // guarded by mqtt_mutex
    static MQTTAsync_SSLOptions ssl;   // guarded by mqtt_mutex
    const cloud::TlsSettings tls = cloud::read_tls_settings();
    if (tls.on) {
        std::string why;
        if (!cloud::tls_prepare(tls, &tls_files, &ssl, &why)) {
            printf("MQTT TLS: %s; not connecting\n", why.c_str());
            mlog(IOT_LOG_ERROR, "MQTT TLS: %s; not connecting\n", why.c_str());
            return -1;
        }
    }
    /* The name is resolved through the OS boundary, never by the library (see mqtt_dial.h). */
    static cloud::DialTarget target;  // guarded by mqtt_mutex
    std::string why;
    if (!cloud::dial_target(conf->hostip, conf->port, tls.on, &target, &why)) {
        printf("MQTT: %s; not connecting\n", why.c_str());
        mlog(IOT_LOG_ERROR, "MQTT: %s; not connecting\n", why.c_str());
        return -1;
    }
    snprintf(MqttService_Buf, sizeof MqttService_Buf, "%s", target.uri.c_str());
    snprintf(MqttHost_Buf, sizeof MqttHost_Buf, "%s", conf->hostip);
    snprintf(MqttPort_Buf, sizeof MqttPort_Buf, "%d", conf->port);
    mlog(IOT_LOG_TRACE, "Login Mqtt Service:%s\n", MqttService_Buf);
    printf("#imei--> %s\n#service--> %s\n", Imei_Buf, MqttService_Buf);

    MQTTAsync client = nullptr;
    int rc = MQTTAsync_create(&client, MqttService_Buf, ClientID_Buf, MQTTCLIENT_PERSISTENCE_NONE, nullptr);
    if (rc != MQTTASYNC_SUCCESS || !client) {
        printf("Failed to create client, return code %d\n", rc);
        return -1;
    }
    g_clients_created.fetch_add(1);
    static intptr_t next_generation = 0;  // mqtt_mutex held
    intptr_t gen = ++next_generation;
    void *context = reinterpret_cast<void *>(gen);
    MQTTAsync_setCallbacks(client, context, MQTT_Connect_Lost, MQTT_Message_Arrivd, nullptr);

    MQTTAsync_connectOptions opts = MQTTAsync_connectOptions_initializer;
    opts.struct_version = 8;  // with the proxy fields
    /* 3.1.1 only: the library's default falls back to 3.1 on a second socket when the first
     * connect is slow to be answered, and the late 3.1.1 connect then takes over the session
     * with the same client id. */
    opts.MQTTVersion = MQTTVERSION_3_1_1;
    opts.keepAliveInterval = conf->keepalive;
    opts.cleansession = 1;
    opts.username = conf->user_name;
    opts.password = conf->user_pass;
    opts.connectTimeout = 3;
    opts.retryInterval = 5;
    opts.onSuccess = onConnect_Success;
    opts.onFailure = onConnect_Failure;
    opts.context = context;
    // With the redial jitter on, the library's own reconnect (after one second, the whole
    // fleet at once) would undo the spread; the supervision pass redials instead.
    opts.automaticReconnect = cloud::redial_jitter_on() ? 0 : 1;
    opts.ssl = tls.on ? &ssl : nullptr;
    opts.httpsProxy = target.proxy.empty() ? nullptr : target.proxy.c_str();

    Mqtt_Client = client;
    g_generation = gen;
    flight_started(1);
    rc = MQTTAsync_connect(client, &opts);
    if (rc != MQTTASYNC_SUCCESS) {
        flight_answered(context);
        mlog(IOT_LOG_ERROR, "Failed to start connect, return code %d\n", rc);
        printf("Failed to start connect, return code %d\n", rc);
        return -1;  // the client stays; the next redial destroys it
    }
    printf("________________________________\r\n");
    printf("user_name: %s\r\n", conf->user_name);
    printf("ClientID_Buf: %s\r\n", ClientID_Buf);
    printf("MqttService_Buf: %s\r\n", MqttService_Buf);
    printf("________________________________\r\n");
    return 0;
}

int opencpu_mqtt_disconnect(void) { return 0; }

int save_offline_mqtt_data(const char *, const char *, int) { return 0; }

int opencpu_mqtt_pub(const uint8_t *data, int len) {
    dhex("--->>> mqtt send --->>>", data, len);
    if (mqtt_onSubscribel_success.load() == 0) {
        printf(" ## mqtt_onSubscribel_success == 0 \n");
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(mqtt_mutex);
    char topic[64];
    snprintf(topic, sizeof topic, "%s/%s", kRespTopicRoot, Imei_Buf);
    return send_locked(topic, data, len);
}

int opencpu_mqtt_post(const char *topic, const char *payload, int len) {
    if (!topic || !payload || len < 0)
        return 0;
    if (mqtt_onSubscribel_success.load() == 0) {
        printf("opencpu_mqtt_post:---> save_offline_mqtt_data \r\n");
        return save_offline_mqtt_data(topic, payload, len);
    }
    std::lock_guard<std::recursive_mutex> lock(mqtt_mutex);
    return send_locked(topic, payload, len);
}

int opencpu_mqtt_recv_register(mqtt_recv_cb callback) {
    mqtt_callback = callback;
    return 0;
}

void init_mqtt(void) {}

int connect_mqtt(void) {
    std::lock_guard<std::recursive_mutex> lock(mqtt_mutex);
    mqtt_conf conf;
    memset(&conf, 0, sizeof conf);
    if (get_mqttinfo(&conf) == 1)
        dev_mqtt_connect(&conf);
    else
        printf("%s get_mqttinfo_failed\n", __func__);
    memset(conf.user_pass, 0, sizeof conf.user_pass);
    return 0;
}

void free_mqtt(void) {
    std::lock_guard<std::recursive_mutex> lock(mqtt_mutex);
    if (Mqtt_Client) {
        g_generation = 0;  // callbacks still coming from this client change nothing now
        g_subscribe_pending = 0;
        flight_reset();
        if (MQTTAsync_unsubscribe(Mqtt_Client, IotReqTopic_Buf, nullptr) == MQTTASYNC_SUCCESS)
            printf("%s MQTTAsync_unsubscribe success\n", __func__);
        else
            printf("%s MQTTAsync_unsubscribe failed\n", __func__);
        wait_for_message_callbacks();
        MQTTAsync_destroy(&Mqtt_Client);
        Mqtt_Client = nullptr;
        count_all_completed();
    }
    mqtt_onSubscribel_success = 0;
}

/* With MqttRedialJitter on, the first redial after a loss waits its drawn number of passes
 * (fleet_spread.h); true while it waits. */
static bool redial_held() {
    if (mqtt_lost.load() == 0 || !cloud::redial_jitter_on()) {
        g_redial_hold = -1;
        return false;
    }
    if (g_redial_hold < 0) {
        g_redial_hold = cloud::spread_draw(cloud::kRedialPeriodPasses);
        printf(" %d /%s redial in %d s\n", __LINE__, __func__, g_redial_hold);
    }
    if (g_redial_hold == 0)
        return false;
    --g_redial_hold;
    return true;
}

int check_mqqt_connected(void) {
    if (get_factory_mode() == 1)
        return 0;
    if (get_workingMode() != 1) {
        if (get_TestMode() != 1) {
            printf(" waiting activity\n");
            return 0;
        }
        printf(" test mode\n");
    }
    if (cloud::broker_trial_pass(get_mqqt_connected() == 1) == cloud::TrialStep::kRestored) {
        reboot_system_now();  // onto the previous broker
        return -1;
    }
    if (get_lte_data_status() != 1) {
        mqtt_failed_count = kStartFailedCount;
        return 0;
    }
    if (mqtt_failed_count.load() != 0)
        printf("mqtt_failed_count:%d mqtt_retry_count:%d\n", mqtt_failed_count.load(), mqtt_retry_count.load());
    bool redial_due = mqtt_force_redial.load() == 1 || mqtt_failed_count.load() > kRedialAfterFailures;
    if (redial_due && !redial_held()) {
        printf(" %d /%s mqtt_failed_count:%d.\n", __LINE__, __func__, mqtt_failed_count.load());
        mqtt_lost = 0;
        g_redial_hold = -1;
        free_mqtt();
        iot_sleep(2);
        connect_mqtt();
        mqtt_retry_count.fetch_add(1);
        mReLoadMQTTFailedCnt.fetch_add(1);
        mqtt_force_redial = 0;
        mqtt_failed_count = 0;
        if (mqtt_retry_count.load() > kRedialsBeforeLteCycle) {
            printf(" mqtt_failed_count:%d.release lte\n", mqtt_failed_count.load());
            release_lte();
            network_set_airplane_on();
            iot_sleep(2);
            network_set_airplane_off();
            iot_sleep(5);
            mqtt_retry_count = 0;
        }
    }

    std::lock_guard<std::recursive_mutex> lock(mqtt_mutex);
    subscribe_request_topics();
    if (!Mqtt_Client) {
        printf(" %d /%s Mqtt_Client == NULL \n", __LINE__, __func__);
        mqtt_failed_count.fetch_add(1);
        return -1;
    }
    if (MQTTAsync_isConnected(Mqtt_Client) == 1 && mqtt_onSubscribel_success.load() == 1) {
        mReLoadMQTTFailedCnt = 0;
        mqtt_retry_count = 0;
        mqtt_failed_count = 0;
        return 0;
    }
    int failed = mqtt_failed_count.fetch_add(1) + 1;
    printf(" %d /%s mqtt_failed_count:%d ,Subscribel:%d .\n", __LINE__, __func__, failed,
           mqtt_onSubscribel_success.load());
    return -1;
}

int get_mqqt_connected(void) {
    std::lock_guard<std::recursive_mutex> lock(mqtt_mutex);
    return Mqtt_Client && MQTTAsync_isConnected(Mqtt_Client) == 1 && mqtt_onSubscribel_success.load() == 1;
}

int get_mqtt_subscribel(void) { return mqtt_onSubscribel_success.load(); }
int get_mqtt_status(void) { return mqtt_onSubscribel_success.load() == 1 ? 1 : 0; }
void set_mqtt_Reregister(int flag) { mqtt_force_redial = flag; }
void mqtt_lock(void) { mqtt_mutex.lock(); }
void mqtt_unlock(void) { mqtt_mutex.unlock(); }

} // extern "C"

namespace cloud {

SessionCounters session_counters() {
    return {mqtt_failed_count.load(), mqtt_retry_count.load(), mqtt_force_redial.load(),
            mqtt_onSubscribel_success.load()};
}

void session_reset_counters() {
    mqtt_lost = 0;
    g_redial_hold = -1;
    mqtt_failed_count = kStartFailedCount;
    mqtt_retry_count = 0;
    mReLoadMQTTFailedCnt = 0;
    mqtt_force_redial = 0;
}

int session_clients_created() { return g_clients_created.load(); }

bool session_wait_settled(uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lk(g_flight_mu);
    return g_flight_cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), [] { return g_in_flight == 0; });
}

bool session_wait_delivered(uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lk(g_count_mu);
    return g_count_cv.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                               [] { return int32_t(g_sent - g_completed) <= 0; });
}

} // namespace cloud
