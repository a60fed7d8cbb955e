/*
 * TCP_NODELAY on the sockets a library opened for us. MQTT clients answer a command with an
 * acknowledgement followed at once by the answer; with Nagle's algorithm on, the kernel holds
 * the answer until the peer acknowledges the first segment, which a delayed ACK puts off by
 * some 40 ms. Paho offers no socket hook, so its connected socket is found by its peer
 * address among the process's descriptors.
 */
#pragma once

#include <netdb.h>

/* Sets TCP_NODELAY on every connected TCP socket of this process whose peer is one of the
 * addresses in peers (port included). Returns how many sockets now have it. */
int tcp_nodelay_to_peers(const struct addrinfo *peers);

/* Reads TCP_NODELAY back: 1 set, 0 not set, -1 not a TCP socket. */
int tcp_nodelay_of(int fd);
