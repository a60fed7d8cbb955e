/*
 * The simulator peer "modem": AT port on <root>/dev/smd7, platform-service socket
 * <root>/.sim/modem.sock, state persisted in <root>/.sim/modem/state.ini, and the control
 * verbs listed in docs/modem-sim.md.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/modem/at_port.h"
#include "sim/modem/modem.h"
#include "sim/modem/modem_server.h"
#include "sim/world/peer.h"

namespace sim {

class ModemPeer : public Peer {
public:
    std::string name() const override { return "modem"; }
    bool start(const std::string &root) override;
    void stop() override;
    std::string control(const std::vector<std::string> &args) override;

    /* In-process access for tests. */
    Modem &modem() { return *modem_; }

private:
    std::unique_ptr<Modem> modem_;
    std::unique_ptr<ModemServer> server_;
    std::unique_ptr<AtPort> port_;
    std::string root_;
};

} // namespace sim
