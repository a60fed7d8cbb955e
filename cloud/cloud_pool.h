/*
 * Cloud receive queue: 20 message buffers between the MQTT library's receive thread (the
 * producer, dev_yun_recv_handler) and the single cloud handler thread (the consumer), which
 * routes each message by topic (cloud_dispatch.cpp).
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CLOUD_POOL_SIZE 20
#define CLOUD_TOPIC_SIZE 128
#define CLOUD_DATA_SIZE 1024
#define CLOUD_REQUEST_ID_SIZE 32

/* One pool buffer: decoded payload and its topic. */
typedef struct cloud_recv_info_t {
    int32_t length;                 /* payload bytes after decoding, 0 for invalid hex text */
    char topic[CLOUD_TOPIC_SIZE];   /* zero-terminated */
    uint8_t data[CLOUD_DATA_SIZE];  /* decoded payload */
} cloud_recv_info_t;

/* Start-up: pool, condition and the handler thread; clears the OTA mode flag. Returns 1. */
int init_corvan_handle(void);
/* MQTT receive callback: decodes the hexadecimal payload into a free buffer and wakes the
 * handler. Payloads that are not hex text are queued with length 0; longer than the data
 * area are dropped with a log line. 1 when the message was taken (or dropped for good);
 * 0 when every buffer is taken: the caller keeps the message and offers it again. */
int dev_yun_recv_handler(const char *topic, const char *payload, int len);
/* Lowest free buffer, cleared and marked as being filled, or null in *out. */
void get_new_cloudbuf(cloud_recv_info_t **out);
void free_new_cloudbuf(cloud_recv_info_t *b);
/* Handler thread body (never returns) and one drain of the ready buffers (-1 when empty). */
void *handle_cloud_recv_loop(void *arg);
int handle_cloud_recv_task(void);

#ifdef __cplusplus
}

namespace cloud {
/* Creates the pool once (init_corvan_handle does it too); tests drain by hand. */
void pool_init();
/* Marks every buffer free again (tests). */
void pool_reset();
/* Takes the ready buffer that became ready first (marks it being handled) or null. */
cloud_recv_info_t *pool_take_ready();
/* Slot number of a buffer, -1 when it is not one of the pool's. */
int pool_slot_of(const cloud_recv_info_t *b);
} // namespace cloud
#endif
