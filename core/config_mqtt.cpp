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

/* The text as it is written to the INI file: quoted when a comment character, a quote or an
 * edge blank would otherwise cut it on reading. */
bool file_form(const char *text, char (&out)[INI_LINE_MAX + 1]) {
    return text && iniQuoteValue(text, out, sizeof out);
}

int store_text(const char *key, const char *text) {
    if (!text)
        return 0;
    char copy[64];
    snprintf(copy, sizeof copy, "%s", text);
    char stored[INI_LINE_MAX + 1];
    return file_form(copy, stored) ? iniSetString(IOT_CFG_SECTION, key, stored) : 0;
}

/* A broker text field that get_mqttinfo can read back: printable ASCII, non-empty and shorter
 * than `field`. */
bool fits_field(const char *text, size_t field) {
    if (!text || !text[0] || strlen(text) >= field)
        return false;
    for (const char *c = text; *c; ++c)
        if (*c < 0x20 || *c > 0x7E)
            return false;
    return true;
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
int parse_broker_port(const char *text, int len) {
    constexpr int kMaxDigits = 5;
    if (!text || len < 1 || len > kMaxDigits)
        return 0;
    int port = 0;
    for (int i = 0; i < len; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        port = port * 10 + (text[i] - '0');
    }
    return port >= 1 && port <= 65535 ? port : 0;
}

int set_mqtt_broker(const char *host, int port, const char *user, const char *pass) {
    const mqtt_conf *c = nullptr;
    if (!fits_field(host, sizeof c->hostip) || port < 1 || port > 65535 ||
        (user && !fits_field(user, sizeof c->user_name)) || (pass && !fits_field(pass, sizeof c->user_pass))) {
        printf("%d/%s broker settings refused\n", __LINE__, __func__);
        return 0;
    }
    char host_v[INI_LINE_MAX + 1], port_v[8], user_v[INI_LINE_MAX + 1], pass_v[INI_LINE_MAX + 1];
    snprintf(port_v, sizeof port_v, "%d", port);
    if (!file_form(host, host_v) || (user && !file_form(user, user_v)) || (pass && !file_form(pass, pass_v))) {
        printf("%d/%s broker settings refused\n", __LINE__, __func__);
        return 0;
    }
    const char *keys[9] = {"MqttHost", "MqttPort"};
    const char *values[9] = {host_v, port_v};
    int n = 2;
    if (user) {
        keys[n] = "MqttUserName";
        values[n++] = user_v;
    }
    if (pass) {
        keys[n] = "MqttUserPass";
        values[n++] = pass_v;
    }
    /* On trial: the broker in use now is kept beside the new one, in the same write, so the
     * box can come back to it (cloud/broker_trial.cpp). */
    mqtt_conf now{};
    char prev_host[INI_LINE_MAX + 1], prev_port[8], prev_user[INI_LINE_MAX + 1], prev_pass[INI_LINE_MAX + 1];
    if (iniGetInt(IOT_CFG_SECTION, "MqttSwitchTrial", 0) == 1 && get_mqttinfo(&now) && file_form(now.hostip, prev_host) &&
        file_form(now.user_name, prev_user) && file_form(now.user_pass, prev_pass)) {
        snprintf(prev_port, sizeof prev_port, "%d", now.port);
        const char *trial_keys[] = {"PrevHost", "PrevPort", "PrevUser", "PrevPass", "BrokerTrial"};
        const char *trial_values[] = {prev_host, prev_port, prev_user, prev_pass, "1"};
        for (int i = 0; i < 5; ++i) {
            keys[n] = trial_keys[i];
            values[n++] = trial_values[i];
        }
    }
    const int ok = iniSetStrings(IOT_CFG_SECTION, keys, values, n);
    memset(pass_v, 0, sizeof pass_v);
    memset(prev_pass, 0, sizeof prev_pass);
    memset(now.user_pass, 0, sizeof now.user_pass);
    if (!ok)
        printf("%d/%s broker settings not stored\n", __LINE__, __func__);
    return ok;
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
