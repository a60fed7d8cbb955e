/*
 * The simulator's peers (bike bus, modem, BLE chip, dealer tool, GNSS, sensor ...).
 *
 * Each peer is a class in its own folder under sim/ that registers itself with
 * IOT_SIM_REGISTER_PEER. The world (sim/main.cpp, or a test in-process) creates the sandbox
 * tree, starts every registered peer (or the ones it names) and routes control commands to
 * them by name. Control commands are text lines "<peer> <verb> [args...]"; a peer answers with
 * one text line (beginning "OK" or "ERR").
 */
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class Peer {
public:
    virtual ~Peer() = default;
    /* Short name used on the control interface ("bike", "modem", ...). */
    virtual std::string name() const = 0;
    /* Start the peer's threads and devices below root; false when it cannot start. */
    virtual bool start(const std::string &root) = 0;
    /* Stop the threads and remove the device links; must return within about a second. */
    virtual void stop() = 0;
    /* Handle one control command (words after the peer name); returns the answer line. */
    virtual std::string control(const std::vector<std::string> &args) = 0;
};

using PeerFactory = std::function<std::unique_ptr<Peer>()>;

/* Registry of peer factories, filled by static registrars. */
std::vector<std::pair<std::string, PeerFactory>> &peer_registry();

struct PeerRegistrar {
    PeerRegistrar(const std::string &name, PeerFactory f) { peer_registry().emplace_back(name, std::move(f)); }
};

#define IOT_SIM_REGISTER_PEER(name, cls) \
    static ::sim::PeerRegistrar iot_sim_registrar_##cls(name, [] { return std::unique_ptr<::sim::Peer>(new cls()); })

/* Splits a control line into words (blank separated; "..." keeps blanks). */
std::vector<std::string> split_words(const std::string &line);

/* A control word read as a number (decimal, 0x hexadecimal or 0 octal): the whole word, no
 * sign, at most max. false leaves *out unchanged. */
bool parse_number(const std::string &word, uint32_t *out, uint32_t max = UINT32_MAX);

/* A file name from a control line: a relative one resolves against the directory of the
 * program that sent the line ("world cd"), when it said one. */
std::string caller_path(const std::string &name);

} // namespace sim
