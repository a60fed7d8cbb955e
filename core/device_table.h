/*
 * The device service table: every send, publish and sensor read of the application goes
 * through one table of operations (dev_opencpu) and the dev_ forwarders that call through it.
 *
 * The table is registered once by call_iotmain, before any other thread exists, and only
 * read afterwards (the pointer is an atomic so that readers on other threads see it whole).
 * The forwarders add no locking: each operation protects itself.
 */
#pragma once

#include <stdint.h>

#include "core/config.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Receive callbacks, called on the receiving link's thread. */
/* Cloud: topic text, payload bytes, payload length (dev_yun_recv_handler). Returns 1 when the
 * message was taken, 0 when it could not be taken now and is to be offered again. */
typedef int (*dev_yun_recv_cb)(const char *topic, const char *payload, int len);
/* Serial links: one valid bus frame and its length (dev_GD32_recv_handler,
 * dev_ECU_recv_handler, dev_bluetooth_recv_handler). */
typedef void (*dev_frame_recv_cb)(const uint8_t *frame, int len);

/* Sensor records filled by the sensor slots: acceleration in g (w is left as the caller set
 * it) and rotation rate. */
typedef struct gsensor_info {
    float x, y, z, w;
} gsensor_info;
typedef struct gyroscope_info {
    float x, y, z;
} gyroscope_info;

/* The 15 operation slots, in table order. An empty (null) slot makes its forwarder return 0. */
typedef struct dev_opencpu_ops {
    int (*init)(void);                                                /* 1 */
    int (*deinit)(void);                                              /* 2 */
    int (*mqtt_connect)(mqtt_conf *conf);                             /* 3 */
    int (*mqtt_disconnect)(void);                                     /* 4 */
    int (*mqtt_pub)(const uint8_t *data, int len);                    /* 5: own response topic */
    int (*mqtt_post)(const char *topic, const char *payload, int len); /* 6: given topic */
    int (*mqtt_recv_register)(dev_yun_recv_cb cb);                    /* 7 */
    int (*send_to_bluetooth)(const uint8_t *data, int len);           /* 8: BLE/MCU link */
    int (*send_to_GD32)(const uint8_t *data, int len);                /* 9: GD32 link */
    int (*send_to_ECU)(const uint8_t *data, int len);                 /* 10: dealer/ECU link */
    int (*bluetooth_recv_register)(dev_frame_recv_cb cb);             /* 11 */
    int (*GD32_recv_register)(dev_frame_recv_cb cb);                  /* 12 */
    int (*ECU_recv_register)(dev_frame_recv_cb cb);                   /* 13 */
    int (*get_gsensor_info)(gsensor_info *out);                       /* 14: accelerometer */
    int (*get_gyroscope_info)(gyroscope_info *out);                   /* 15: gyroscope */
} dev_opencpu_ops;

/* Stores the table: 1; 0 (and the old one stays) when a table is already registered. */
int dev_opencpu_register(const dev_opencpu_ops *table);
/* Calls the registered table's de-initialise slot and forgets the table. Returns 1. */
int dev_opencpu_unregister(void);

/* Forwarders: 0 when no table is registered or the slot is empty, else the slot's result. */
int dev_opencpu_init(void);
int dev_opencpu_deinit(void);
int dev_mqtt_connect(mqtt_conf *conf);
int dev_mqtt_disconnect(void);
int dev_mqtt_pub(const uint8_t *data, int len);
int dev_mqtt_post(const char *topic, const char *payload, int len);
int dev_mqtt_recv_register(dev_yun_recv_cb cb);
int dev_send_to_bluetooth(const uint8_t *data, int len);
int dev_send_to_GD32(const uint8_t *data, int len);
int dev_send_to_ECU(const uint8_t *data, int len);
int dev_bluetooth_recv_register(dev_frame_recv_cb cb);
int dev_GD32_recv_register(dev_frame_recv_cb cb);
int dev_ECU_recv_register(dev_frame_recv_cb cb);
int dev_get_gsensor_info(gsensor_info *out);
int dev_get_gyroscope_info(gyroscope_info *out);

#ifdef __cplusplus
}
#endif
