/*
 * The simulated modem's behaviour, shared by its AT port, its platform-service socket and its
 * control commands. One mutex guards the whole state; notifications (NAS indications, DSI
 * events) leave through the push hook, which the socket server delivers to its subscribers.
 */
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/qmi/modem_wire.h"
#include "sim/modem/modem_state.h"

namespace sim {

class Modem {
public:
    explicit Modem(std::string state_file);

    /* One AT command line (without CR LF) -> the answer text ("" when the modem stays silent). */
    std::string at(const std::string &cmd);
    /* Platform-service requests: "REQ <svc> <msg> ..." and "DSI <verb> ..." -> one answer line. */
    std::string qmi(const modem_wire::Line &l);
    std::string dsi(const modem_wire::Line &l);
    /* HELLO / SUB admission of a service. */
    bool service_up(const std::string &svc);

    /* Scripted changes (control commands); all lock the state. */
    void set_registration(int reg, bool roaming);
    void set_radio(int cfun);
    void drop_calls();
    void set_service(const std::string &svc, bool up);
    /* Any other change: fn runs under the lock; a registration change it causes is indicated
     * and drops the calls; persist saves the provisioning state afterwards. */
    void update(const std::function<void(ModemState &)> &fn, bool persist = false);

    /* Delivers a line to the subscribers of topic after delay_ms (set by the socket server). */
    std::function<void(const std::string &topic, const std::string &line, int delay_ms)> push;
    /* Ends every subscription of a service (set by the socket server). */
    std::function<void(const std::string &svc)> close_topic;

    std::mutex mu;
    ModemState s;
    std::vector<std::string> at_log;  /* every AT command received, in order */
    std::vector<std::string> qmi_log; /* every service request ("REQ nas 67", "DSI start"), in order */

    /* Back to default identities, card, network and NV provisioning, keeping the stored WDS
     * profiles (logs cleared, file rewritten). */
    void reset();

    /* With mu held: write the provisioning state. */
    void persist_locked();
    /* With mu held: the serving-system fields ("reg=... mcc=...") of the current state. */
    std::string serving_fields_locked() const;

private:
    void registration_changed_locked(int before);
    void drop_calls_locked();
    void emit(const std::string &topic, const std::string &line, int delay_ms);
    std::string state_file_;
};

} // namespace sim
