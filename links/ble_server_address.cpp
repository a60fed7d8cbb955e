/*
 * The phone app's server-address command (0xf42e): reads the active broker address as
 * "host:port", or switches the box to a new one. A switch stores the address as the active
 * and the official broker and restarts the box (the launcher starts it again on the new
 * broker). The port goes through the same bounded parser as the cloud's switch-servers
 * command and the active broker through the same checked, atomic store. The request is echoed
 * once the address is stored; an address that does not parse (no colon, an empty or oversized
 * host, a port that is not 1..65535 in at most five digits) or cannot be stored is answered
 * [2, 0] and changes nothing. A request is "the same address" only when it equals the current
 * text whole.
 */
#include <cstdio>
#include <cstring>

#include "cloud/cloud_commands.h"
#include "core/config.h"
#include "core/log.h"
#include "core/utils.h"
#include "links/ble_rows.h"
#include "links/gd32_handlers.h"

namespace links {
namespace {

constexpr size_t kHostMax = sizeof(mqtt_conf{}.hostip) - 1;

void answer_failed(const FrameView &v) {
    const uint8_t payload[2] = {2, 0};
    answer_app(v, payload, 2);
}

/* "host:port" of the active broker; false when the settings cannot be read. */
bool current_address(char *out, size_t cap, int *len) {
    mqtt_conf c{};
    if (get_mqttinfo(&c) != 1) return false;
    c.hostip[sizeof c.hostip - 1] = 0;
    int n = snprintf(out, cap, "%s:%u", c.hostip, unsigned(c.port));
    if (n < 0 || size_t(n) >= cap) return false;
    *len = n;
    return true;
}

/* Splits the request into host and port: false when it does not parse. The port must be all
 * that follows the colon ("host:1883x" is no address). */
bool split_address(const char *request, size_t request_len, char host[kHostMax + 1], int *port) {
    char port_text[8] = {};
    char host_buf[256] = {};
    if (!get_lock_url_info(request, host_buf, port_text)) return false;
    const char *colon = static_cast<const char *>(std::memchr(request, ':', request_len));
    if (!colon) return false;
    const size_t host_len = size_t(colon - request);
    if (host_len == 0 || host_len > kHostMax) return false;
    std::memcpy(host, host_buf, host_len);
    host[host_len] = 0;
    *port = parse_broker_port(colon + 1, int(request_len - host_len - 1));
    return *port != 0;
}

/* Stores the address as the official and then the active broker; on a failure the official
 * one is put back, so nothing is left half switched. */
bool store_address(const char *host, int port) {
    mqtt_conf old{};
    const bool had_official = get_official_mqttinfo(&old) == 1;
    if (set_official_domain_name(host) == 1 && set_official_port_number(port) == 1 &&
        set_mqtt_broker(host, port, nullptr, nullptr) == 1)
        return true;
    if (had_official) {
        old.hostip[sizeof old.hostip - 1] = 0;
        set_official_domain_name(old.hostip);
        set_official_port_number(old.port);
    }
    return false;
}

} // namespace

int handle_url_msg(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    FrameView v(f, len);
    if (!v.ok) return -1;
    char current[kHostMax + 16];
    int current_len = 0;
    if (!current_address(current, sizeof current, &current_len)) {
        answer_failed(v);
        return 0;
    }
    if (v.n == 0) {
        dhex("--->>> url_info <<<---", reinterpret_cast<const uint8_t *>(current), current_len);
        answer_app(v, reinterpret_cast<const uint8_t *>(current), uint16_t(current_len));
        return 0;
    }
    char request[256] = {};
    if (v.n >= sizeof request) { /* a frame handed in directly may be longer than the link's buffer */
        dmsg("%d/%s address of %u bytes does not fit %zu: refused\n", __LINE__, __func__, unsigned(v.n),
             sizeof request - 1);
        answer_failed(v);
        return 0;
    }
    std::memcpy(request, v.payload, v.n);
    dhex("--->>> cur_url <<<---", reinterpret_cast<const uint8_t *>(current), current_len);
    dhex("--->>> recv_url <<<---", v.payload, v.n);
    if (size_t(current_len) == v.n && std::memcmp(current, request, v.n) == 0) {
        dmsg("No_need_to_switch \r");
        answer_app(v, v.payload, v.n);
        return 0;
    }
    dmsg("ready_to_switch \r");
    char host[kHostMax + 1];
    int port = 0;
    if (!split_address(request, v.n, host, &port)) {
        dmsg("%d/%s address %.*s does not parse as host:port: refused\n", __LINE__, __func__, int(v.n), request);
        answer_failed(v);
        return 0;
    }
    dmsg("domain_info-> %s \r\n", host);
    dmsg("port-> %d \r\n", port);
    if (!store_address(host, port)) {
        dmsg("%d/%s broker address not stored: no restart\n", __LINE__, __func__);
        answer_failed(v);
        return 0;
    }
    answer_app(v, v.payload, v.n);
    dmsg("ready to restart \r");
    reboot_system_now();
    return 0;
}

} // namespace links
