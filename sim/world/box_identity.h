/*
 * The identity and broker of one box of a bench fleet, derived from its index so that a fleet
 * needs no hand-written files.
 *
 * Box K (0 <= K <= kMaxBoxIndex) gets its own IMEI (an 8-digit type code, the index as the
 * 6-digit serial number, and the Luhn check digit), modem serial number, ICCID (19 digits and
 * its Luhn check digit) and IMSI. The identities land in the simulated modem's persisted state
 * (<root>/.sim/modem/state.ini), which the modem reads when it starts; the broker lands in the
 * box's iot.ini (every broker address the box may choose: MqttHost, MqttTestHost and
 * MqttOfficialHost with their ports).
 */
#pragma once

#include <string>

namespace sim {

constexpr unsigned kMaxBoxIndex = 999999;

struct BoxIdentity {
    std::string imei, sn, iccid, imsi;
};

/* The Luhn check digit ('0'..'9') of a string of decimal digits. */
char luhn_check_digit(const std::string &digits);
/* Whether a string of decimal digits ends with its valid Luhn check digit. */
bool luhn_valid(const std::string &digits);

/* The identity of box `index` (at most kMaxBoxIndex). */
BoxIdentity box_identity(unsigned index);

/* "HOST:PORT" with a non-empty host (no blanks) and a port 1..65535. */
bool parse_broker(const std::string &text, std::string *host, unsigned *port);

/* Writes the identity into the modem state below root, keeping the rest of that state. */
bool write_box_identity(const std::string &root, const BoxIdentity &id);
/* Points every broker address of root's iot.ini at host:port, keeping every other line. */
bool write_box_broker(const std::string &root, const std::string &host, unsigned port);

} // namespace sim
