/*
 * Location service of the simulated modem (see loc_service.h). Client state lives in the
 * modem's state under its lock; the root -> modem table has its own lock and is only read to
 * find the modem a sentence goes to.
 */
#include "sim/modem/loc_service.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "sim/world/events.h"

namespace sim {
namespace {

// Keeps the modem's location clients and passes fed sentences to those with a running session. A
// client has to register before loc_start() or loc_stop() accepts it. These request functions take
// no lock, so the caller must hold the modem's; loc_status() and loc_feed() lock it themselves and
// must be called without it.
constexpr uint64_t kNmeaEvents = 0x4;
constexpr int kErrInvalidHandle = 9, kErrInternal = 3;

// Any error sets result to 1, and the code itself goes into the error field.
modem_wire::Writer answer(int error) {
    modem_wire::Writer w("RESP");
    w.field("result", error ? 1 : 0).field("error", error);
    return w;
}

/* The outcome of a request, as the response indication that follows it. */
void indicate(Modem &m, const std::string &client, unsigned msg, int status) {
    if (m.push)
        m.push("loc/" + client, "RIND loc " + std::to_string(msg) + " status=" + std::to_string(status), 5);
}

std::mutex g_roots_mu;
std::map<std::string, Modem *> g_roots;

} // namespace

std::string loc_register_events(Modem &m, ModemState &s, const modem_wire::Line &l) {
    std::string client = l.str("client");
    if (client.empty())
        return answer(kErrInternal).text();
    // Closing drops the mask and the session together. It answers success for an unknown client
    // too and sends no indication.
    if (l.num("close") == 1) {
        s.loc_clients.erase(client);
        return answer(0).text();
    }
    // Base 0 accepts both 0x4 and 4. A missing mask becomes 0, which receives no sentences.
    // Registering again replaces the mask and keeps a started session.
    s.loc_clients[client].mask = std::strtoull(l.str("mask", "0").c_str(), nullptr, 0);
    indicate(m, client, 0x21, 0);
    return answer(0).text();
}

std::string loc_start(Modem &m, ModemState &s, const modem_wire::Line &l) {
    auto it = s.loc_clients.find(l.str("client"));
    if (it == s.loc_clients.end())
        return answer(kErrInvalidHandle).text();
    // Reported only on the change; a repeated start just replaces the fields.
    if (!it->second.started)
        event("modem: the box started a navigation session");
    it->second.started = true;
    std::string fields;
    // Only fields present in the request are kept, in this order, for example
    // "session:1,accuracy:2".
    for (const char *k : {"session", "recurrence", "accuracy", "intermediate", "min_interval", "altitude_assumed"})
        if (l.has(k))
            fields += std::string(fields.empty() ? "" : ",") + k + ":" + l.str(k);
    it->second.start_fields = fields;
    indicate(m, it->first, 0x22, 0);
    return answer(0).text();
}

std::string loc_stop(Modem &m, ModemState &s, const modem_wire::Line &l) {
    auto it = s.loc_clients.find(l.str("client"));
    if (it == s.loc_clients.end())
        return answer(kErrInvalidHandle).text();
    if (it->second.started)
        event("modem: the box stopped its navigation session");
    it->second.started = false;
    indicate(m, it->first, 0x23, 0);
    return answer(0).text();
}

std::string loc_status(Modem &m) {
    std::lock_guard<std::mutex> lk(m.mu);
    int sessions = 0;
    std::string last;
    for (auto &[name, c] : m.s.loc_clients) {
        sessions += c.started;
        // Stopped clients keep their fields, so this can show a session that has ended.
        if (!c.start_fields.empty())
            last = c.start_fields;
    }
    return modem_wire::Writer("OK")
        .field("clients", static_cast<int>(m.s.loc_clients.size()))
        .field("sessions", sessions)
        .field("start", last)
        .text();
}

void loc_attach(const std::string &root, Modem *m) {
    // The table holds a bare pointer, so the modem has to stay alive until loc_detach().
    std::lock_guard<std::mutex> lk(g_roots_mu);
    g_roots[root] = m;
}

void loc_detach(const std::string &root) {
    std::lock_guard<std::mutex> lk(g_roots_mu);
    g_roots.erase(root);
}

bool loc_feed(const std::string &root, const std::string &sentence) {
    // Held until the return, so loc_detach() cannot finish while the modem is in use here. The
    // order is this lock, then the modem's; taking them the other way round could deadlock.
    std::lock_guard<std::mutex> lk(g_roots_mu);
    auto found = g_roots.find(root);
    if (found == g_roots.end())
        return false;
    Modem &m = *found->second;
    std::lock_guard<std::mutex> mk(m.mu);
    // True means that a modem is attached, not that a client got the sentence.
    if (m.s.services_down.count("loc") || !m.push)
        return true;
    std::string line = "IND loc 38 " + modem_wire::Writer("").field("nmea", sentence).text().substr(1);
    for (auto &[name, c] : m.s.loc_clients)
        if (c.started && (c.mask & kNmeaEvents))
            m.push("loc/" + name, line, 0);
    return true;
}

} // namespace sim
