/* Where the MQTT session dials (see mqtt_dial.h). */
#include "cloud/mqtt_dial.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include "cloud/dial_relay.h"
#include "platform/host/os/iot_os.h"

namespace cloud {

bool resolve_host_text(const char *host, int port, std::string *out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    const std::string service = std::to_string(port);
    if (!host || iot_getaddrinfo(host, service.c_str(), &hints, &res) != 0 || !res)
        return false;
    char text[INET6_ADDRSTRLEN] = {};
    bool ok = false;
    if (res->ai_family == AF_INET) {
        ok = inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr, text, sizeof text);
        *out = text;
    } else if (res->ai_family == AF_INET6) {
        ok = inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(res->ai_addr)->sin6_addr, text, sizeof text);
        *out = std::string("[") + text + "]";
    }
    iot_freeaddrinfo(res);
    return ok;
}

bool dial_target(const char *host, int port, bool tls, DialTarget *out, std::string *why) {
    *out = DialTarget{};
    const std::string port_text = std::to_string(port);
    if (tls) {
        out->uri = std::string("ssl://") + host + ":" + port_text;
#ifdef IOT_HOST_BUILD
        out->proxy = dial_relay_allow(host, port);
        if (out->proxy.empty()) {
            *why = "the dial relay cannot be started";
            return false;
        }
#endif
        return true;
    }
    std::string addr;
    if (!resolve_host_text(host, port, &addr)) {
        *why = std::string("broker host ") + host + " cannot be resolved";
        return false;
    }
    out->uri = "tcp://" + addr + ":" + port_text;
    return true;
}

} // namespace cloud
