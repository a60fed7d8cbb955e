/*
 * Host DSI netctrl (see dsi_netctrl.h). State: the handle list and one event subscription,
 * opened by dsi_init, whose reader thread calls the handles' callbacks ("EVT" lines carry the
 * call id of the handle they belong to).
 */
#include "platform/host/qmi/dsi_netctrl.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

#include "platform/host/qmi/modem_link.h"
#include "platform/host/qmi/modem_wire.h"

namespace {

// Provides data-call handles whose requests travel as text lines over the modem link and whose
// events are matched back by call id. dsi_init() has to open the event subscription first, as no
// handle is given out without it. Parameters are only stored in the handle until
// dsi_start_data_call() sends them. Request functions check the handle and copy what they send
// under g_mu, then wait for the answer with the lock released. on_event() looks up the handle
// under the same lock and runs the callback outside it.
struct Handle {
    std::string id;
    dsi_net_ev_cb cb = nullptr;
    void *user = nullptr;
    int profile = 0, auth = 0, tech = 0, ip_version = DSI_IP_VERSION_4;
    std::string apn, user_name, password;
};

// Guards the handle list, the fields of the handles and g_events. It is not recursive, so
// find_handle() and known() expect the caller to hold it already.
std::mutex g_mu;
// The caller's handle is the address of the list's object. Holding each one by pointer keeps that
// address fixed until the handle is released.
std::list<std::unique_ptr<Handle>> g_handles;
std::unique_ptr<modem_link::Subscription> g_events;
std::atomic<int> g_next{1};

Handle *find_handle(const std::string &id) {
    for (auto &h : g_handles)
        if (h->id == id)
            return h.get();
    return nullptr;
}

bool known(dsi_hndl_t hndl) {
    // Compares addresses without reading through hndl, so a pointer that is not in the list is
    // refused before it is cast and used.
    for (auto &h : g_handles)
        if (h.get() == hndl)
            return true;
    return false;
}

void on_event(const std::string &line) {
    modem_wire::Line l = modem_wire::parse(line);
    if (l.word(0) != "EVT")
        return;
    dsi_net_ev_cb cb = nullptr;
    void *user = nullptr;
    Handle *h = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        h = find_handle(l.str("call"));
        if (!h)
            return;
        // Copied so that the callback can run after the lock is released; a callback that calls a
        // dsi function would otherwise block on g_mu.
        cb = h->cb;
        user = h->user;
    }
    dsi_evt_payload_t payload{};
    payload.qos_info.flow_id = static_cast<uint32_t>(l.num("flow"));
    payload.qos_info.status_evt = static_cast<dsi_qos_status_event_type>(l.num("qos"));
    if (cb)
        cb(h, user, static_cast<dsi_net_evt_t>(l.num("evt")), &payload);
}

bool call_request(modem_wire::Writer &w, modem_wire::Line &answer) {
    std::string text;
    // False means either that no answer came or that its first word was not "OK"; callers turn
    // both into the same error.
    if (!modem_link::request(w.text(), text, 6000))
        return false;
    answer = modem_wire::parse(text);
    return answer.word(0) == "OK";
}

/* Fills a socket address from text; false when it does not parse. */
bool put_addr(dsi_addr_t &a, const std::string &text) {
    // Cleared first and marked valid last, so empty or malformed text leaves valid_addr at 0.
    std::memset(&a, 0, sizeof(a));
    if (text.empty())
        return false;
    if (text.find(':') != std::string::npos) {
        auto *s6 = reinterpret_cast<sockaddr_in6 *>(&a.addr);
        s6->sin6_family = AF_INET6;
        if (inet_pton(AF_INET6, text.c_str(), &s6->sin6_addr) != 1)
            return false;
    } else {
        auto *s4 = reinterpret_cast<sockaddr_in *>(&a.addr);
        s4->sin_family = AF_INET;
        if (inet_pton(AF_INET, text.c_str(), &s4->sin_addr) != 1)
            return false;
    }
    a.valid_addr = 1;
    return true;
}

} // namespace

extern "C" {

int dsi_init(int mode) {
    if (mode != DSI_MODE_GENERAL)
        return DSI_ERROR;
    std::lock_guard<std::mutex> lk(g_mu);
    // A repeated call succeeds without opening a second subscription.
    if (g_events)
        return DSI_SUCCESS;
    auto sub = std::make_unique<modem_link::Subscription>();
    if (!sub->open("dsi", on_event, [] {}))
        return DSI_ERROR;
    // Stored only once it is open, so after a failure dsi_init() can be called again and handles
    // stay unavailable until it succeeds.
    g_events = std::move(sub);
    return DSI_SUCCESS;
}

dsi_hndl_t dsi_get_data_srvc_hndl(dsi_net_ev_cb user_cb_fn, void *user_data) {
    std::lock_guard<std::mutex> lk(g_mu);
    if (!g_events || !user_cb_fn)
        return nullptr;
    auto h = std::make_unique<Handle>();
    // Process id and counter, such as "412.1" for the first handle of process 412, so handles of
    // two running processes do not share a call id.
    h->id = std::to_string(getpid()) + "." + std::to_string(g_next++);
    h->cb = user_cb_fn;
    h->user = user_data;
    g_handles.push_back(std::move(h));
    return g_handles.back().get();
}

void dsi_rel_data_srvc_hndl(dsi_hndl_t hndl) {
    std::lock_guard<std::mutex> lk(g_mu);
    // Removing the entry also destroys the handle. A pointer that is not in the list matches
    // nothing and changes nothing.
    g_handles.remove_if([hndl](const std::unique_ptr<Handle> &h) { return h.get() == hndl; });
}

int dsi_set_data_call_param(dsi_hndl_t hndl, int identifier, dsi_call_param_value_t *info) {
    std::lock_guard<std::mutex> lk(g_mu);
    if (!known(hndl) || !info)
        return DSI_ERROR;
    auto *h = static_cast<Handle *>(hndl);
    // Reads at most 256 characters, so longer text is cut there; a null buffer gives an empty
    // string, which clears the field.
    auto text = [info] { return info->buf_val ? std::string(info->buf_val, strnlen(info->buf_val, 256)) : std::string(); };
    switch (identifier) {
    case DSI_CALL_INFO_UMTS_PROFILE_IDX: h->profile = info->num_val; break;
    case DSI_CALL_INFO_APN_NAME: h->apn = text(); break;
    case DSI_CALL_INFO_USERNAME: h->user_name = text(); break;
    case DSI_CALL_INFO_PASSWORD: h->password = text(); break;
    case DSI_CALL_INFO_AUTH_PREF: h->auth = info->num_val; break;
    case DSI_CALL_INFO_TECH_PREF: h->tech = info->num_val; break;
    case DSI_CALL_INFO_IP_VERSION: h->ip_version = info->num_val; break;
    default: return DSI_ERROR;
    }
    return DSI_SUCCESS;
}

int dsi_start_data_call(dsi_hndl_t hndl) {
    modem_wire::Writer w("DSI");
    {
        // The lock covers only the check and the copying into the request. Held during the wait
        // for the answer, it would stall on_event() and all other handle calls.
        std::lock_guard<std::mutex> lk(g_mu);
        if (!known(hndl))
            return DSI_ERROR;
        auto *h = static_cast<Handle *>(hndl);
        w.word("start").field("call", h->id).field("profile", h->profile).field("ip", h->ip_version)
            .field("tech", h->tech).field("auth", h->auth).field("apn", h->apn).field("user", h->user_name)
            .field("pass", h->password);
    }
    modem_wire::Line a;
    // Success means the request was answered with "OK"; later changes of the call are reported
    // through the handle's callback.
    return call_request(w, a) ? DSI_SUCCESS : DSI_ERROR;
}

/* Requests that only name the call. */
static bool simple_call(dsi_hndl_t hndl, const char *verb, modem_wire::Line &a) {
    modem_wire::Writer w("DSI");
    {
        std::lock_guard<std::mutex> lk(g_mu);
        if (!known(hndl))
            return false;
        w.word(verb).field("call", static_cast<Handle *>(hndl)->id);
    }
    return call_request(w, a);
}

int dsi_stop_data_call(dsi_hndl_t hndl) {
    modem_wire::Line a;
    return simple_call(hndl, "stop", a) ? DSI_SUCCESS : DSI_ERROR;
}

int dsi_get_device_name(dsi_hndl_t hndl, char *buf, int len) {
    modem_wire::Line a;
    // The buffer is checked before the request is sent, so bad arguments cause no traffic on the
    // link.
    if (!buf || len <= 0 || !simple_call(hndl, "name", a))
        return DSI_ERROR;
    std::string name = a.str("name");
    // Keeps one byte for the terminator: with len 5 the name "rmnet0" is cut to "rmne".
    size_t n = name.size() < static_cast<size_t>(len - 1) ? name.size() : static_cast<size_t>(len - 1);
    std::memcpy(buf, name.data(), n);
    buf[n] = '\0';
    return DSI_SUCCESS;
}

int dsi_get_ip_addr(dsi_hndl_t hndl, dsi_addr_info_t *info_ptr, int len) {
    modem_wire::Line a;
    if (!info_ptr || len < 1 || !simple_call(hndl, "addr", a))
        return DSI_ERROR;
    /* Record 0 is IPv4 ("v4_*" fields), record 1 IPv6 ("v6_*"), when asked for. */
    const char *prefix[2] = {"v4_", "v6_"};
    // A len of 1 gets the IPv4 record only; records beyond the second are left untouched.
    for (int i = 0; i < len && i < 2; ++i) {
        dsi_addr_info_t &r = info_ptr[i];
        std::memset(&r, 0, sizeof(r));
        std::string p = prefix[i];
        // The result is not needed here: an address that is absent from the answer shows as
        // valid_addr 0 in its field, and the call as a whole still succeeds.
        put_addr(r.iface_addr_s, a.str(p + "iface"));
        put_addr(r.gtwy_addr_s, a.str(p + "gw"));
        put_addr(r.dnsp_addr_s, a.str(p + "dnsp"));
        put_addr(r.dnss_addr_s, a.str(p + "dnss"));
        r.iface_mask = static_cast<unsigned>(a.num(p + "mask"));
    }
    return DSI_SUCCESS;
}

int dsi_get_current_data_bearer_tech(dsi_hndl_t hndl) {
    modem_wire::Line a;
    if (!simple_call(hndl, "tech", a))
        return DSI_ERROR;
    return static_cast<int>(a.num("tech"));
}

const char *dsi_event_name(int evt) {
    static const char *const names[] = {
        "DSI_EVT_INVALID", "DSI_EVT_NET_IS_CONN", "DSI_EVT_NET_NO_NET", "DSI_EVT_PHYSLINK_DOWN_STATE",
        "DSI_EVT_PHYSLINK_UP_STATE", "DSI_EVT_NET_RECONFIGURED", "DSI_EVT_QOS_STATUS_IND", "DSI_EVT_NET_NEWADDR",
        "DSI_EVT_NET_DELADDR", "DSI_EVT_NET_PARTIAL_CONN", "DSI_EVT_NET_HANDOFF", "DSI_EVT_WDS_CONNECTED",
        "DSI_EVT_NET_NEWMTU", "DSI_EVT_MCAST_GRP_ACTIVATED", "DSI_EVT_MCAST_GRP_DEACTIVATED",
        "DSI_EVT_MCAST_GRP_LIST_CHANGED", "DSI_EVT_NET_TECH_CHANGED", "DSI_EVT_NET_BEARER_CHANGED", "DSI_EVT_NET_RTT",
        "DSI_EVT_NET_OUTAGE"};
    // The event number is the index into names, so the table must keep the order of the event
    // values. Numbers outside it get a fixed text, so the result is never null.
    if (evt < 0 || evt >= static_cast<int>(sizeof(names) / sizeof(names[0])))
        return "DSI_EVT_UNKNOWN";
    return names[evt];
}

} // extern "C"
