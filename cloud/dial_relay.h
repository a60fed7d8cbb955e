/*
 * The dial relay of host builds: a loopback HTTP CONNECT relay through which the MQTT library
 * reaches a TLS broker, so that the broker's name is resolved by the sandbox (iot_getaddrinfo)
 * while the library still sees the name (handshake and certificate check).
 *
 * Threads: one acceptor, waiting in accept(); one thread per relayed connection, waiting in
 * poll() on its two sockets. The relay listens on 127.0.0.1 (an ephemeral port) and takes
 * only a CONNECT to the one host:port the session allowed last; anything else is answered
 * 403 and closed. Started once, kept for the life of the process.
 */
#pragma once

#include <string>

namespace cloud {

/* Starts the relay once and allows CONNECT to host:port from now on. The proxy URI for the
 * library ("127.0.0.1:PORT"), or "" when the relay cannot be started. */
std::string dial_relay_allow(const std::string &host, int port);

} // namespace cloud
