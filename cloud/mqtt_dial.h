/*
 * Where the MQTT session dials. The broker's host name is resolved through the OS boundary
 * (iot_getaddrinfo: on host builds the sandbox's /etc/hosts only), never by the MQTT library,
 * which would ask the machine's resolver.
 *
 *   - plain TCP: the name is resolved here and the library is given the address
 *     ("tcp://10.1.2.3:1883", "tcp://[::1]:1883");
 *   - TLS: the library keeps the name in its URI ("ssl://broker.example:8883"), so the name
 *     goes out in the handshake and the broker's certificate is checked against the name
 *     dialled. On host builds the library reaches the broker through the dial relay
 *     (cloud/dial_relay.h), a loopback HTTP CONNECT relay that resolves the name here; device
 *     builds let the library resolve it with the system's resolver, as any name on the box.
 */
#pragma once

#include <string>

namespace cloud {

struct DialTarget {
    std::string uri;   /* the library's server URI */
    std::string proxy; /* its HTTPS proxy ("" for none) */
};

/* The target for host:port; false with *why when the name cannot be resolved or the relay
 * cannot be started. */
bool dial_target(const char *host, int port, bool tls, DialTarget *out, std::string *why);

/* The first address of host:port through the OS boundary as URI text ("10.1.2.3",
 * "[::1]"); false when the name is not known. */
bool resolve_host_text(const char *host, int port, std::string *out);

} // namespace cloud
