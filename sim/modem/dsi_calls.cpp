/*
 * Data calls of the simulated modem ("DSI <verb> call=<id> ..."). A start on a registered
 * network connects and reports event 1 shortly after; without registration (or with an APN
 * the network refuses) it reports event 2. Stop, drop, loss of registration and airplane mode
 * report event 2 for every call that was up.
 */
#include <string>

#include "sim/modem/modem.h"

namespace sim {

std::string Modem::dsi(const modem_wire::Line &l) {
    std::string verb = l.word(1), id = l.str("call");
    std::lock_guard<std::mutex> lk(mu);
    qmi_log.push_back("DSI " + verb);
    if (s.services_down.count("dsi"))
        return "DOWN";
    if (id.empty())
        return "ERR no call";
    std::string evt_head = "EVT call=" + modem_wire::encode(id);
    if (verb == "start") {
        DataCall &c = s.calls[id];
        if (c.state == 2)
            return "ERR connected";
        c.profile = static_cast<int>(l.num("profile"));
        c.apn = l.str("apn");
        c.user = l.str("user");
        c.has_password = !l.str("pass").empty();
        if (c.apn.empty() && s.profiles.count(c.profile))
            c.apn = s.profiles[c.profile].apn;
        bool refused = !s.apn_required.empty() && c.apn != s.apn_required;
        if (s.registered() && !refused) {
            c.state = 2;
            emit("dsi", evt_head + " evt=1", 30);
        } else {
            c.state = 0;
            emit("dsi", evt_head + " evt=2", 30);
        }
        return "OK";
    }
    auto it = s.calls.find(id);
    bool up = it != s.calls.end() && it->second.state == 2;
    if (verb == "stop") {
        if (it != s.calls.end() && it->second.state != 0) {
            it->second.state = 0;
            emit("dsi", evt_head + " evt=2", 10);
        }
        return "OK";
    }
    if (verb == "tech")
        return "OK tech=" + std::to_string(up ? s.bearer_tech : 0);
    if (!up)
        return "ERR not connected";
    if (verb == "name")
        return modem_wire::Writer("OK").field("name", s.iface).text();
    if (verb == "addr")
        return modem_wire::Writer("OK").field("v4_iface", s.ipv4).field("v4_gw", s.gateway).field("v4_dnsp", s.dns1)
            .field("v4_dnss", s.dns2).field("v4_mask", 30).text();
    return "ERR unknown";
}

} // namespace sim
