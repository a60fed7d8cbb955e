/*
 * MQTT settings of section IotCfg: the readers that fill mqtt_conf and their writers.
 * The password (MqttUserPass) is never printed or logged; only the failure texts are.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/ini.h"

namespace {

constexpr const char *kRule = "------------------------------------------------\r\n";

/* Reads key into out (size bytes); prints "read_<key>_failed  " when absent or empty. */
bool read_text(const char *key, char *out, int size) {
    char v[INI_LINE_MAX + 1];
    if (!iniGetString(IOT_CFG_SECTION, key, v, sizeof v, nullptr)) {
        printf("read_%s_failed  ", key);
        return false;
    }
    snprintf(out, (size_t)size, "%s", v);
    return true;
}

bool read_number(const char *key, long *out) {
    char v[INI_LINE_MAX + 1];
    if (!read_text(key, v, sizeof v))
        return false;
    *out = strtol(v, nullptr, 10);
    return true;
}

/* Host and port of one broker variant. */
bool read_broker(mqtt_conf *conf, const char *host_key, const char *port_key) {
    memset(conf->hostip, 0, sizeof conf->hostip);
    if (!read_text(host_key, conf->hostip, sizeof conf->hostip))
        return false;
    printf("%s", kRule);
    printf("mqtt_conf->hostip: %s\r\n", conf->hostip);
    printf("%s", kRule);
    long port;
    if (!read_number(port_key, &port))
        return false;
    conf->port = (uint16_t)port;
    printf("\n mqtt_conf->port:%d\n", conf->port);
    return true;
}

int store_text(const char *key, const char *text) {
    if (!text)
        return 0;
    char copy[64];
    snprintf(copy, sizeof copy, "%s", text);
    return iniSetString(IOT_CFG_SECTION, key, copy);
}

int store_or_say(const char *key, int ok) {
    if (!ok)
        printf("set_%s_failed  \r", key);
    return ok ? 1 : 0;
}

} // namespace

extern "C" {

int get_mqttinfo(mqtt_conf *conf) {
    if (!conf)
        return 0;
    if (!read_broker(conf, "MqttHost", "MqttPort"))
        return 0;
    long ping;
    if (!read_number("MqttPing", &ping))
        return 0;
    conf->keepalive = (int32_t)ping;
    if (!read_text("MqttUserName", conf->user_name, sizeof conf->user_name))
        return 0;
    if (!read_text("MqttUserPass", conf->user_pass, sizeof conf->user_pass))
        return 0;
    return 1;
}

int get_test_mqttinfo(mqtt_conf *conf) {
    return conf && read_broker(conf, "MqttTestHost", "MqttTestPort") ? 1 : 0;
}

int get_official_mqttinfo(mqtt_conf *conf) {
    return conf && read_broker(conf, "MqttOfficialHost", "MqttOfficialPort") ? 1 : 0;
}

int set_domain_name(const char *text) { return store_or_say("MqttHost", store_text("MqttHost", text)); }
int set_port_number(int n) {
    return store_or_say("MqttPort", iniSetInt(IOT_CFG_SECTION, "MqttPort", n, 10));
}
int set_test_domain_name(const char *text) {
    return store_or_say("MqttTestHost", store_text("MqttTestHost", text));
}
int set_test_port_number(int n) {
    return store_or_say("MqttTestPort", iniSetInt(IOT_CFG_SECTION, "MqttTestPort", n, 10));
}
int set_official_domain_name(const char *text) {
    return store_or_say("MqttOfficialHost", store_text("MqttOfficialHost", text));
}
int set_official_port_number(int n) {
    return store_or_say("MqttOfficialPort", iniSetInt(IOT_CFG_SECTION, "MqttOfficialPort", n, 10));
}
/* These two report success in every case; the failure is only printed. */
int set_user_name(const char *text) {
    store_or_say("MqttUserName", store_text("MqttUserName", text));
    return 1;
}
int set_user_pass(const char *text) {
    store_or_say("MqttUserPass", store_text("MqttUserPass", text));
    return 1;
}

} // extern "C"
