/* Simulated modem: construction, persistence and the scripted state changes. */
#include "sim/modem/modem.h"

namespace sim {

namespace {
// Carries out the modem's state changes under the one mutex mu. A change that can move the
// registration notes the effective value, edits the state and compares: if the value differs, a
// NAS indication goes out, and any value but 1 also ends the calls. Names ending in _locked expect
// the caller to hold mu already. The state starts from these defaults, is overlaid by the stored
// file, and is written back by reset or by an update that asks for it.
void apply_defaults(ModemState &s) {
    s.nv["850"] = "0001";
    s.nv["5596"] = "0000";
    s.nv["50003"] = "0001";
    s.nv["50004"] = "0001";
    s.nv["50005"] = "0001";
    s.efs["/nv/item_files/modem/mmode/ue_usage_setting"] = "01";
    s.efs["/nv/item_files/ims/IMS_enable"] = "00";
}
} // namespace

Modem::Modem(std::string state_file) : state_file_(std::move(state_file)) {
    // Defaults go in first so that stored entries override them one by one; with no readable file
    // they stand as they are.
    apply_defaults(s);
    load_state(state_file_, s);
}

void Modem::reset() {
    std::lock_guard<std::mutex> lk(mu);
    // Taken before the state is wiped, since registration_changed_locked below can only compare
    // against the old value.
    int before = s.effective_reg();
    /* The stored profiles stay: the box checks them once per process, as on a real module. */
    std::map<int, WdsProfile> profiles = std::move(s.profiles);
    s = ModemState();
    s.profiles = std::move(profiles);
    apply_defaults(s);
    at_log.clear();
    qmi_log.clear();
    registration_changed_locked(before);
    persist_locked();
}

void Modem::persist_locked() { save_state(state_file_, s); }

void Modem::emit(const std::string &topic, const std::string &line, int delay_ms) {
    // The hook is empty until the peer sets it, and lines raised before that are dropped.
    if (push)
        push(topic, line, delay_ms);
}

std::string Modem::serving_fields_locked() const {
    int reg = s.effective_reg();
    modem_wire::Writer w("");
    w.field("reg", reg).field("cs", reg == 1 ? 1 : 2).field("ps", reg == 1 ? 1 : 2)
        .field("radio_if", reg == 1 ? 8 : 0);
    if (reg == 1) {
        // The roam field is inverted: 0 while roaming, 1 at home. Home registration thus gives
        // "reg=1 cs=1 ps=1 radio_if=8 roam=1 ...".
        w.field("roam", s.roaming ? 0 : 1).field("mcc", s.mcc).field("mnc", s.mnc).field("name", s.network_name)
            .field("mnc3", s.mnc3 ? 1 : 0);
    }
    // With an empty head the text opens with the separator, which is cut so that callers can add
    // their own prefix.
    return w.text().substr(1);
}

void Modem::registration_changed_locked(int before) {
    int now = s.effective_reg();
    if (now == before)
        return;
    emit("nas", "IND nas 36 " + serving_fields_locked(), 20);
    if (now != 1)
        drop_calls_locked();
}

void Modem::drop_calls_locked() {
    for (auto &[id, call] : s.calls) {
        // Dropped calls stay in the map with state 0, so a second drop raises no second event for
        // them.
        if (call.state == 0)
            continue;
        call.state = 0;
        emit("dsi", "EVT call=" + modem_wire::encode(id) + " evt=2", 10);
    }
}

void Modem::set_registration(int reg, bool roaming) {
    std::lock_guard<std::mutex> lk(mu);
    int before = s.effective_reg();
    bool roam_changed = s.roaming != roaming;
    s.reg = reg;
    s.roaming = roaming;
    // Going from home to roaming keeps the effective value at 1, which the comparison below cannot
    // see, so it is indicated here and the calls stay up. The two paths exclude each other, so one
    // change never indicates twice.
    if (roam_changed && s.effective_reg() == before && before == 1)
        emit("nas", "IND nas 36 " + serving_fields_locked(), 20);
    registration_changed_locked(before);
}

void Modem::set_radio(int cfun) {
    std::lock_guard<std::mutex> lk(mu);
    int before = s.effective_reg();
    s.cfun = cfun;
    registration_changed_locked(before);
}

void Modem::update(const std::function<void(ModemState &)> &fn, bool persist) {
    std::lock_guard<std::mutex> lk(mu);
    int before = s.effective_reg();
    // fn must not call a Modem method that locks mu, because the mutex is not recursive.
    fn(s);
    registration_changed_locked(before);
    if (persist)
        persist_locked();
}

void Modem::drop_calls() {
    std::lock_guard<std::mutex> lk(mu);
    drop_calls_locked();
}

void Modem::set_service(const std::string &svc, bool up) {
    {
        std::lock_guard<std::mutex> lk(mu);
        if (up)
            s.services_down.erase(svc);
        else
            s.services_down.insert(svc);
    }
    // Called after mu is released and the service is marked down, so a client that reconnects once
    // cut off is answered DOWN.
    if (!up && close_topic)
        close_topic(svc);
}

bool Modem::service_up(const std::string &svc) {
    std::lock_guard<std::mutex> lk(mu);
    /* A client's own topic ("loc/<client>") belongs to its service. */
    return s.services_down.count(svc.substr(0, svc.find('/'))) == 0;
}

} // namespace sim
