/*
 * The broker settings store: the bounded port parser and the checked, atomic write of host,
 * port, user name and password (the switch-servers and BLE server-address commands).
 *
 * The input is a port text, then host, user name and password (each a length byte and its
 * bytes) and a flags byte: bit 0 leaves the user name out, bit 1 the password.
 *
 * Properties: the port parser gives exactly the value of 1 to 5 decimal digits in 1-65535 and
 * 0 for anything else; the store accepts exactly what get_mqttinfo can read back (host, user
 * name and password printable, non-empty, within their fields and the INI line, not holding
 * both quote characters; port 1-65535); what it accepted reads back whole, left-out fields
 * keep their old values; what it refused leaves the file byte for byte as it was.
 */
#include <string>

#include "core/config.h"
#include "core/ini.h"
#include "fuzz/support/fuzz_support.h"

namespace {

constexpr const char *kIni = "iot/conf/iot.ini";
constexpr const char *kStart = "[IotCfg]\nMqttHost=old.example\nMqttPort=1883\nMqttPing=60\n"
                               "MqttUserName=old-user\nMqttUserPass=old-pass ; kept\n";

int reference_port(const std::string &t) {
    if (t.empty() || t.size() > 5 || t.find_first_not_of("0123456789") != std::string::npos) return 0;
    int v = std::stoi(t);
    return v >= 1 && v <= 65535 ? v : 0;
}

/* Holds in a field of `field` bytes and in an INI line "key=" and the value (quoted when a
 * comment character, a quote or an edge blank would cut it). */
bool storable(const std::string &v, size_t field, size_t key_len) {
    if (v.empty() || v.size() >= field) return false;
    for (char c : v)
        if (c < 0x20 || c > 0x7E) return false;
    if (v.find('"') != std::string::npos && v.find('\'') != std::string::npos) return false;
    const bool quoted = v.find_first_of("#;\"'") != std::string::npos || v.front() == ' ' || v.back() == ' ';
    return key_len + 1 + v.size() + (quoted ? 2 : 0) <= INI_LINE_MAX;
}

std::string file_text() {
    std::string text;
    if (FILE *f = std::fopen(kIni, "rb")) {
        char buf[1024];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::prepare(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    const std::string port_text = in.text();
    const int port = parse_broker_port(port_text.data(), int(port_text.size()));
    FUZZ_CHECK(port == reference_port(port_text), "port \"%s\" parsed as %d", port_text.c_str(), port);

    const std::string host = in.text().c_str(), user = in.text().c_str(), pass = in.text().c_str();
    const uint8_t flags = in.u8();
    const bool with_user = !(flags & 1), with_pass = !(flags & 2);
    {
        FILE *f = std::fopen(kIni, "wb");
        FUZZ_CHECK(f && std::fputs(kStart, f) >= 0 && std::fclose(f) == 0, "writing %s", kIni);
    }
    FUZZ_CHECK(iniFileLoad(kIni) == 1, "loading %s", kIni);
    const std::string before = file_text();

    const mqtt_conf *c = nullptr;
    const bool valid = port >= 1 && storable(host, sizeof c->hostip, 8) &&
                       (!with_user || storable(user, sizeof c->user_name, 12)) &&
                       (!with_pass || storable(pass, sizeof c->user_pass, 12));
    const int r = set_mqtt_broker(host.c_str(), port, with_user ? user.c_str() : nullptr, with_pass ? pass.c_str() : nullptr);
    FUZZ_CHECK(r == (valid ? 1 : 0), "host \"%s\" port %d user \"%s\" gave %d", host.c_str(), port, user.c_str(), r);
    if (!r) {
        FUZZ_CHECK(file_text() == before, "a refused broker changed the file");
        return 0;
    }
    mqtt_conf conf{};
    FUZZ_CHECK(get_mqttinfo(&conf) == 1, "stored broker does not read back");
    FUZZ_CHECK(host == conf.hostip && conf.port == port, "host %s:%u read back for %s:%d", conf.hostip, conf.port,
               host.c_str(), port);
    FUZZ_CHECK((with_user ? user : std::string("old-user")) == conf.user_name, "user \"%s\" read back", conf.user_name);
    FUZZ_CHECK((with_pass ? pass : std::string("old-pass")) == conf.user_pass, "password does not read back whole");
    return 0;
}
