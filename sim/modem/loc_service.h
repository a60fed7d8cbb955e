/*
 * The simulated modem's location service ("loc" on the platform-service socket,
 * docs/modem-sim.md): clients register an event mask, start and stop a navigation session, and
 * while a session runs receive every NMEA sentence the receiver produces.
 *
 * The receiver itself is another peer (the GNSS source): it finds the modem of its sandbox
 * root through loc_feed, which stays a no-op while no modem runs there.
 */
#pragma once

#include <string>

#include "platform/host/qmi/modem_wire.h"
#include "sim/modem/modem.h"

namespace sim {

/* Request handlers (rows of the modem's request table), called with the modem's lock held. */
std::string loc_register_events(Modem &m, ModemState &s, const modem_wire::Line &l);
std::string loc_start(Modem &m, ModemState &s, const modem_wire::Line &l);
std::string loc_stop(Modem &m, ModemState &s, const modem_wire::Line &l);
/* "modem loc": the clients and sessions, and the fields of the last start request. */
std::string loc_status(Modem &m);

/* The modem serving the sandbox root (set and cleared by the modem peer). */
void loc_attach(const std::string &root, Modem *m);
void loc_detach(const std::string &root);
/* Hands one sentence (as the receiver sent it, line end included) to the clients of root's modem whose session runs and
 * who asked for NMEA events. False when no modem runs at root. */
bool loc_feed(const std::string &root, const std::string &sentence);

} // namespace sim
