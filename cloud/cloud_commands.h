/*
 * Cloud commands (topic cv/ebike/devices/<IMEI>/cmd/request/<id>): the command table, the
 * answers on cmd/response/<id>, the broker-text parsers and the OTA mode flag.
 * Record layout: cloud/cmd_record.h.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Runs one decoded command record on the cloud handler thread and answers it. */
void iot_cmd_task_handle(const char *id, const uint8_t *record, int length);

/* Answer record: the request's head fields, dataValidLength = body_len, then the body. Returns
 * its length (0 when it does not fit out_size). Prints "dataValidLength = %d". */
int build_cmd_response(const uint8_t *request, int request_len, const uint8_t *body, int body_len,
                       uint8_t *out, int out_size);
/* Copies the body of a command record into the module's body buffer (at most the bytes
 * received, at most 1011) and returns its address and length. */
void get_request_cmdValue(const uint8_t *src, int len, uint8_t **body, uint16_t *body_len);

/* The command handlers of the table. */
void handle_bike_control(const char *id, const uint8_t *record, int length);
void handle_motor_lock(const char *id, const uint8_t *record, int length);
void handle_light_control(const char *id, const uint8_t *record, int length);
void handle_diagnosis_message(const char *id, const uint8_t *record, int length);
void handle_report_interval(const char *id, const uint8_t *record, int length);
void handle_switch_servers(const char *id, const uint8_t *record, int length);

/* Broker text "host:port[,user[,password]]" -> MqttHost, MqttPort, MqttUserName,
 * MqttUserPass, stored together by set_mqtt_broker. 1 when every field the text holds was
 * stored; 0, with nothing changed, when any one is refused (empty or too long a field, a port
 * that is not 1-65535). A character outside 0x20..0x7A or '*' ends the text; positions stay
 * below 64. */
int handle_mqtt_info(const char *text, const uint16_t *length);
/* "host:port" -> host (no terminator added) and port (at most five digits, up to the end of
 * the text). 1 when a colon was found before position 254, else 0. */
int get_lock_url_info(const char *text, char *host, char *port);

/* OTA mode flag: 1 while a firmware job runs. */
int set_ota_mode(int v);
int get_ota_mode(void);

#ifdef __cplusplus
}
#endif
