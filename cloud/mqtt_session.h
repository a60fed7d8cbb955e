/*
 * The one MQTT session to the cloud broker (Paho asynchronous client).
 *
 * Device-table slots (opencpu_mqtt_*), session control for the supervision loop and the LTE
 * manager, the status queries, and the offline replay reader. See mqtt_session.cpp for the
 * threading rules.
 */
#pragma once

#include <stdint.h>

#include "core/config.h"
#include "core/device_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Receive callback: topic text, payload bytes, payload length (dev_yun_recv_handler). */
typedef dev_yun_recv_cb mqtt_recv_cb;

/* Device-table operations. connect: 0 when the connect was started, -1 otherwise.
 * pub/post: 1 handed to the library, 0 not (not subscribed, no client, library refused). */
int opencpu_mqtt_connect(mqtt_conf *conf);
int opencpu_mqtt_disconnect(void);
int opencpu_mqtt_pub(const uint8_t *data, int len);
int opencpu_mqtt_post(const char *topic, const char *payload, int len);
int opencpu_mqtt_recv_register(mqtt_recv_cb callback);
/* Offline messages are not kept: stores nothing, returns 0. */
int save_offline_mqtt_data(const char *topic, const char *payload, int len);

/* Session control. */
void init_mqtt(void);
int connect_mqtt(void);
void free_mqtt(void);
/* One supervision pass (once a second): 0 healthy or idle, -1 not healthy. */
int check_mqqt_connected(void);

/* Status queries. */
int get_mqqt_connected(void);
int get_mqtt_subscribel(void);
int get_mqtt_status(void);
void set_mqtt_Reregister(int flag);
void mqtt_lock(void);
void mqtt_unlock(void);

/* Replays /iot/conf/mqtt_offline.bin through dev_mqtt_pub and deletes it. Returns the number
 * of records replayed. */
int check_offline_mqtt_data(void);

#ifdef __cplusplus
}

namespace cloud {
/* Counters of the supervision pass, for tests and the console. */
struct SessionCounters {
    int failed_count;
    int retry_count;
    int force_redial;
    int subscribed;
};
SessionCounters session_counters();
/* Puts the counters back to their start-up values (failed count 26). */
void session_reset_counters();
/* Waits up to timeout_ms until every message handed to the library was acknowledged (or
 * failed). True when nothing is outstanding. */
bool session_wait_delivered(uint32_t timeout_ms);
/* Waits up to timeout_ms until the library has answered every request of the current client
 * (its connect, its subscriptions). True when none is outstanding. */
bool session_wait_settled(uint32_t timeout_ms);
/* Clients created since start (each redial creates one). */
int session_clients_created();
} // namespace cloud
#endif
