/*
 * Data-call API (ZT_WWAN) over DSI netctrl and the stored WDS profiles.
 *
 * State: dsi_net_hndl, eight per-profile entries (DSI handle, technology and family texts,
 * call status, a mutex and condition signalled on every net event, the last QoS flow id), the
 * initialised flag and the application's one connection-state handler. The status is an
 * atomic word: the event callback writes it on the DSI thread, the API on the caller's.
 *
 * The addresses of a connected call change only with a net event (connected, down, new or
 * deleted address, reconfigured): ZT_WWAN_GetIPAddr reads them once after each event and keeps
 * them until the next, instead of asking the modem on every call (the telemetry report asks
 * once a report, the supervision loop once a second).
 */
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>

#include "lib/zt_common_api/wwan/zt_wwan_internal.h"
#include "platform/host/qmi/dsi_netctrl.h"

namespace {

struct zt_dsi_call_info_t {
    std::atomic<dsi_hndl_t> handle{nullptr};
    char tech[16] = {};
    char family[8] = {};
    int profile = 0;
    std::atomic<int> call_status{E_ZT_WWAN_CALL_STATUS_IDLE};
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    std::atomic<unsigned long> qos_flow_id{0};
    std::atomic<unsigned> events{0}; /* net events so far: the kept addresses are of one count */
    std::mutex addr_mu;
    bool addr_kept = false;
    unsigned addr_events = 0;
    dsi_addr_info_t addr[2] = {};
};

// The two members are separate atomics, so the pair is not replaced in one step. The registration
// function therefore stores the context before the callback.
struct zt_call_status_cb_t {
    std::atomic<ZT_WWAN_ConnectionStateHandlerFunc_t> callback{nullptr};
    std::atomic<void *> contextPtr{nullptr};
};

constexpr int kProfiles = 8;
zt_dsi_call_info_t dsi_net_hndl[kProfiles];
std::atomic<bool> zt_dsi_init_flag_t{false};
zt_call_status_cb_t g_cb;
// Without this lock, two threads making the first call for a profile could each create a DSI
// handle, and one of the two would be lost.
std::mutex g_handle_mu; /* one handle creation at a time */

// Has to pass before dsi_net_hndl[profileId - 1] is evaluated; 0 would otherwise index element -1
// and 9 would index past the end.
bool profile_ok(int profileId) {
    if (profileId < 1 || profileId > kProfiles) {
        ZT_LOG(ZT_OL_LOG_ERROR, "profileId is invalid, must between 1-8.");
        return false;
    }
    return true;
}

// For a numeric parameter the buffer pointer is null and the number itself is passed in the second
// member.
int set_param_num(dsi_hndl_t h, int id, int value) {
    dsi_call_param_value_t v{nullptr, value};
    return dsi_set_data_call_param(h, id, &v);
}
int set_param_text(dsi_hndl_t h, int id, const char *text) {
    // The DSI structure takes a non-const pointer, hence the cast. The second member is the text
    // length here, counted up to 256 characters.
    dsi_call_param_value_t v{const_cast<char *>(text), static_cast<int>(strnlen(text, 256))};
    return dsi_set_data_call_param(h, id, &v);
}

void update_status(zt_dsi_call_info_t &e, E_ZT_WWAN_CALL_STATUS_T status) {
    // Storing and signalling under the mutex means that a thread which checks the status under the
    // same mutex before waiting cannot miss the change.
    pthread_mutex_lock(&e.mutex);
    e.call_status.store(status);
    pthread_cond_signal(&e.cond);
    pthread_mutex_unlock(&e.mutex);
}

void net_event(dsi_hndl_t hndl, void *user_data, dsi_net_evt_t evt, dsi_evt_payload_t *payload) {
    if (evt < 1 || evt > 19)
        return;
    auto *entry = static_cast<zt_dsi_call_info_t *>(user_data);
    if (entry)
        entry->events.fetch_add(1);
    char suffix[64] = "";
    switch (evt) {
    case DSI_EVT_NET_IS_CONN:
        if (entry)
            update_status(*entry, E_ZT_WWAN_CALL_STATUS_CONNECTED);
        break;
    case DSI_EVT_NET_NO_NET:
        if (entry)
            update_status(*entry, E_ZT_WWAN_CALL_STATUS_IDLE);
        break;
    case DSI_EVT_QOS_STATUS_IND: {
        if (!payload)
            return;
        unsigned long flow = payload->qos_info.flow_id;
        switch (payload->qos_info.status_evt) {
        case DSI_QOS_ACTIVATED_EV:
            if (entry)
                entry->qos_flow_id.store(flow);
            std::snprintf(suffix, sizeof(suffix), " ACTIVATED - QOS Flow ID [0x%lx]", flow);
            break;
        case DSI_QOS_SUSPENDED_EV:
            std::snprintf(suffix, sizeof(suffix), " SUSPENDED - QOS Flow ID [0x%lx]", flow);
            break;
        case DSI_QOS_GONE_EV:
            if (entry)
                entry->qos_flow_id.store(0);
            std::snprintf(suffix, sizeof(suffix), " RELEASED");
            break;
        case DSI_QOS_MODIFY_ACCEPTED_EV:
        case DSI_QOS_MODIFY_REJECTED_EV:
        case DSI_QOS_FLOW_ENABLED_EV:
        case DSI_QOS_FLOW_DISABLED_EV:
            break;
        default:
            ZT_LOG(ZT_OL_LOG_WARNING, "Received unsupported event [%d]", payload->qos_info.status_evt);
            return;
        }
        break;
    }
    case DSI_EVT_PHYSLINK_DOWN_STATE:
    case DSI_EVT_PHYSLINK_UP_STATE:
    case DSI_EVT_NET_RECONFIGURED:
    case DSI_EVT_NET_NEWADDR:
    case DSI_EVT_NET_DELADDR:
    case DSI_EVT_MCAST_GRP_ACTIVATED:
    case DSI_EVT_MCAST_GRP_DEACTIVATED:
    case DSI_EVT_MCAST_GRP_LIST_CHANGED:
        break;
    default:
        return;
    }
    std::printf("<<< callback received event [%s]%s\r\n", dsi_event_name(evt), suffix);
    if (evt != DSI_EVT_NET_IS_CONN && evt != DSI_EVT_NET_NO_NET)
        return;
    ZT_WWAN_ConnectionStateHandlerFunc_t cb = g_cb.callback.load();
    if (!cb)
        return;
    for (int i = 0; i < kProfiles; ++i) {
        if (dsi_net_hndl[i].handle.load() == hndl) {
            cb(i + 1, evt == DSI_EVT_NET_IS_CONN ? E_ZT_WWAN_CALL_STATUS_CONNECTED : E_ZT_WWAN_CALL_STATUS_IDLE,
               g_cb.contextPtr.load());
            return;
        }
    }
    ZT_LOG(ZT_OL_LOG_ERROR, "profileIdx not match.");
}

/* The profile's DSI handle, created on first use; null after a logged failure. */
dsi_hndl_t srvc_hndl(int profileId) {
    if (!zt_dsi_init_flag_t.load()) {
        ZT_LOG(ZT_OL_LOG_ERROR, "need exec ZT_WWAN_Initialize previous.");
        return nullptr;
    }
    zt_dsi_call_info_t &e = dsi_net_hndl[profileId - 1];
    std::lock_guard<std::mutex> lk(g_handle_mu);
    dsi_hndl_t h = e.handle.load();
    if (h)
        return h;
    bool ok = zt_wds_check_profiles() == 0;
    if (ok && !(h = dsi_get_data_srvc_hndl(net_event, &e))) {
        ZT_LOG(ZT_OL_LOG_ERROR, "get data srvc hndl failed.");
        ok = false;
    }
    if (ok) {
        e.profile = profileId;
        e.call_status.store(E_ZT_WWAN_CALL_STATUS_IDLE);
        std::snprintf(e.tech, sizeof(e.tech), "AUTOMATIC");
        std::snprintf(e.family, sizeof(e.family), "IP");
        set_param_num(h, DSI_CALL_INFO_TECH_PREF, 0);
        set_param_num(h, DSI_CALL_INFO_IP_VERSION, DSI_IP_VERSION_4);
        set_param_num(h, DSI_CALL_INFO_UMTS_PROFILE_IDX, profileId);
        e.handle.store(h);
        e.events.fetch_add(1);
        return h;
    }
    ZT_LOG(ZT_OL_LOG_ERROR, "dsi_srvc_hndl_init failed.");
    return nullptr;
}

// Copies at most len - 1 characters, and the zero fill supplies the terminator. With len 5,
// "internet" becomes "inte". The search is also limited to N because the source array may be full
// and unterminated. An absent value gives an empty string, and a len of 0 or less leaves dst
// untouched.
template <size_t N> void copy_bounded(char *dst, int len, const char (&src)[N], bool valid) {
    if (len <= 0)
        return;
    std::memset(dst, 0, static_cast<size_t>(len));
    if (valid)
        std::memcpy(dst, src, strnlen(src, N < static_cast<size_t>(len - 1) ? N : static_cast<size_t>(len - 1)));
}

void fill_info(ZT_wwan_ip_info_t &out, const dsi_addr_info_t &in) {
    // Each copy takes the size of the destination field, so the raw socket address is carried over
    // with its family, which tells the reader how to interpret it.
    std::memcpy(&out.iface_addr_s, &in.iface_addr_s.addr, sizeof(out.iface_addr_s));
    std::memcpy(&out.gtwy_addr_s, &in.gtwy_addr_s.addr, sizeof(out.gtwy_addr_s));
    std::memcpy(&out.dnsp_addr_s, &in.dnsp_addr_s.addr, sizeof(out.dnsp_addr_s));
    std::memcpy(&out.dnss_addr_s, &in.dnss_addr_s.addr, sizeof(out.dnss_addr_s));
}

} // namespace

extern "C" {

int ZT_WWAN_Initialize(void) {
    if (zt_dsi_init_flag_t.load()) {
        ZT_LOG(ZT_OL_LOG_ERROR, "ZT_WWAN_Initialize has been initialized!");
        return -1;
    }
    for (auto &e : dsi_net_hndl) {
        e.handle.store(nullptr);
        e.events.fetch_add(1);
        e.tech[0] = e.family[0] = '\0';
        e.profile = 0;
        e.call_status.store(E_ZT_WWAN_CALL_STATUS_IDLE);
        e.qos_flow_id.store(0);
    }
    int r = dsi_init(DSI_MODE_GENERAL);
    if (r != DSI_SUCCESS) {
        ZT_LOG(ZT_OL_LOG_ERROR, "dsi_init failed, result:%d.", r);
        return -1;
    }
    zt_dsi_init_flag_t.store(true);
    return 0;
}

int ZT_WWAN_AddConnStateEventHandler(ZT_WWAN_ConnectionStateHandlerFunc_t handlerPtr, void *contextPtr) {
    // The context goes first, so an event that sees the new callback also finds its context. Only
    // one handler is kept: a further call replaces it, and a null handler turns notification off.
    g_cb.contextPtr.store(contextPtr);
    g_cb.callback.store(handlerPtr);
    return 0;
}

int ZT_WWAN_GetAPN(int profileId, char *apn, int apnLen, char *userName, int userLen, char *password, int pwdLen) {
    if (!profile_ok(profileId))
        return -1;
    if (!apn) {
        ZT_LOG(ZT_OL_LOG_ERROR, "parameter is invalid, apn is null.");
        return -1;
    }
    if (!userName) {
        ZT_LOG(ZT_OL_LOG_ERROR, "parameter is invalid, userName is null.");
        return -1;
    }
    if (!password) {
        ZT_LOG(ZT_OL_LOG_ERROR, "parameter is invalid, password is null.");
        return -1;
    }
    // The handle is not used for the read; the call makes sure that the module is initialised and
    // the stored profiles have been checked.
    if (!srvc_hndl(profileId))
        return -1;
    wds_get_profile_settings_resp_msg_v01 p{};
    if (zt_wds_get_profile(profileId, p) != 0)
        return -1;
    // The values come from the stored profile, not from the DSI handle. A field that the modem did
    // not report becomes an empty string.
    copy_bounded(apn, apnLen, p.apn_name, p.apn_name_valid);
    copy_bounded(userName, userLen, p.username, p.username_valid);
    copy_bounded(password, pwdLen, p.password, p.password_valid);
    std::memset(&p, 0, sizeof(p));
    return 0;
}

int ZT_WWAN_SetAPN(int profileId, const char *apn, const char *userName, const char *password) {
    if (!profile_ok(profileId))
        return -1;
    if (!apn) {
        ZT_LOG(ZT_OL_LOG_ERROR, "parameter is invalid, apn is null.");
        return -1;
    }
    // The settings are applied to the handle first and written to the stored profile last. A
    // failure in between returns early, with the earlier parameters already set on the handle and
    // the stored profile unchanged.
    dsi_hndl_t h = srvc_hndl(profileId);
    if (!h)
        return -1;
    if (set_param_text(h, DSI_CALL_INFO_APN_NAME, apn) < 0) {
        ZT_LOG(ZT_OL_LOG_ERROR, "set apn failed.");
        return -1;
    }
    if (userName && set_param_text(h, DSI_CALL_INFO_USERNAME, userName) < 0) {
        ZT_LOG(ZT_OL_LOG_ERROR, "set userName failed.");
        return -1;
    }
    if (password && set_param_text(h, DSI_CALL_INFO_PASSWORD, password) < 0) {
        ZT_LOG(ZT_OL_LOG_ERROR, "set password failed.");
        return -1;
    }
    // A null user name or password keeps the stored one, and -1 keeps the stored PDP type.
    return zt_wds_modify_profile(profileId, apn, userName, password, -1);
}

int ZT_WWAN_SetIPVersion(int profileId, E_ZT_WWAN_IP_VERSION_T ip_version) {
    if (!profile_ok(profileId))
        return -1;
    const char *family = nullptr;
    int pdp = 0;
    // One choice yields both the family text for the entry and the PDP type for the stored
    // profile: version 6 gives "IPV6" and the IPv6 type. An unknown value returns before anything
    // is changed.
    switch (ip_version) {
    case E_ZT_IP_VERSION_4: family = "IP"; pdp = WDS_PDP_TYPE_PDP_IPV4_V01; break;
    case E_ZT_VERSION_6: family = "IPV6"; pdp = WDS_PDP_TYPE_PDP_IPV6_V01; break;
    case E_ZT_IP_VERSION_4_6: family = "IPV4V6"; pdp = WDS_PDP_TYPE_PDP_IPV4V6_V01; break;
    default:
        ZT_LOG(ZT_OL_LOG_ERROR, "ip_version:%d is invalid.", ip_version);
        return -1;
    }
    dsi_hndl_t h = srvc_hndl(profileId);
    // The enum value is passed to DSI without translation, so its numbers must agree with DSI's
    // own IP version constants.
    if (!h || set_param_num(h, DSI_CALL_INFO_IP_VERSION, ip_version) < 0)
        return -1;
    std::snprintf(dsi_net_hndl[profileId - 1].family, sizeof(dsi_net_hndl[0].family), "%s", family);
    return zt_wds_modify_profile(profileId, nullptr, nullptr, nullptr, pdp);
}

int ZT_WWAN_SetAuthPref(int profileId, E_ZT_WWAN_AUTH_PREF_T auth) {
    if (!profile_ok(profileId))
        return -1;
    // The cast lets one comparison reject negatives as well: -1 becomes a very large unsigned
    // number, so only 0 to 3 pass. The preference is set on the handle only and not written to the
    // stored profile.
    if (static_cast<unsigned>(auth) > 3) {
        ZT_LOG(ZT_OL_LOG_ERROR, "auth :%d is invalid.", auth);
        return -1;
    }
    dsi_hndl_t h = srvc_hndl(profileId);
    if (!h || set_param_num(h, DSI_CALL_INFO_AUTH_PREF, auth) < 0)
        return -1;
    return 0;
}

// Returning 0 means that the request was accepted, not that the call is up; that arrives later
// through net_event. A call already connected is refused.
int ZT_WWAN_StartDataCall(int profileId) {
    if (!profile_ok(profileId))
        return -1;
    dsi_hndl_t h = srvc_hndl(profileId);
    if (!h)
        return -1;
    zt_dsi_call_info_t &e = dsi_net_hndl[profileId - 1];
    if (e.call_status.load() == E_ZT_WWAN_CALL_STATUS_CONNECTED) {
        ZT_LOG(ZT_OL_LOG_ERROR, "profileId:%d has been connected.", profileId);
        return -1;
    }
    int r = dsi_start_data_call(h);
    if (r < 0) {
        ZT_LOG(ZT_OL_LOG_ERROR, "dsi_start_data_call failed.result:%d", r);
        return -1;
    }
    /* The connect event may already have arrived; only an idle call becomes connecting. */
    int idle = E_ZT_WWAN_CALL_STATUS_IDLE;
    // If the connect event came first, the status is CONNECTED, the comparison with IDLE fails and
    // the value stays. A plain store would overwrite it with CONNECTING, and no further event
    // would correct it.
    e.call_status.compare_exchange_strong(idle, E_ZT_WWAN_CALL_STATUS_CONNECTING);
    return 0;
}

int ZT_WWAN_StopDataCall(int profileId) {
    if (!profile_ok(profileId))
        return -1;
    dsi_hndl_t h = srvc_hndl(profileId);
    if (!h)
        return -1;
    if (dsi_stop_data_call(h) < 0) {
        ZT_LOG(ZT_OL_LOG_ERROR, "dsi_stop_data_call failed.");
        return -1;
    }
    int st = dsi_net_hndl[profileId - 1].call_status.load();
    // If the disconnect event arrives between the load and this exchange, the status no longer
    // equals st and IDLE is kept. DISCONNECTING is thus a passing state that the event ends.
    if (st != E_ZT_WWAN_CALL_STATUS_IDLE)
        dsi_net_hndl[profileId - 1].call_status.compare_exchange_strong(st, E_ZT_WWAN_CALL_STATUS_DISCONNECTING);
    return 0;
}

// Reads the stored status without creating a handle, so a profile that was never used reports IDLE
// rather than an error.
int ZT_WWAN_GetDataState(int profileId, E_ZT_WWAN_CALL_STATUS_T *status) {
    if (!profile_ok(profileId))
        return -1;
    if (!status) {
        ZT_LOG(ZT_OL_LOG_ERROR, "status is null.");
        return -1;
    }
    *status = static_cast<E_ZT_WWAN_CALL_STATUS_T>(dsi_net_hndl[profileId - 1].call_status.load());
    return 0;
}

int ZT_WWAN_GetDeviceName(int profileId, char *buf, int len) {
    if (!profile_ok(profileId))
        return -1;
    if (!buf) {
        ZT_LOG(ZT_OL_LOG_ERROR, "buf is null.");
        return -1;
    }
    dsi_hndl_t h = srvc_hndl(profileId);
    if (!h)
        return -1;
    // The name is asked for only while the call is connected. DSI's own result is then returned
    // unchanged.
    if (dsi_net_hndl[profileId - 1].call_status.load() != E_ZT_WWAN_CALL_STATUS_CONNECTED) {
        ZT_LOG(ZT_OL_LOG_ERROR, "get deviceNamefailed, APN:%d not connected.", profileId);
        return -1;
    }
    return dsi_get_device_name(h, buf, len);
}

int ZT_WWAN_GetIPAddr(int profileId, ZT_wwan_ip_addr_t *info_ptr) {
    if (!profile_ok(profileId))
        return -1;
    if (!info_ptr) {
        ZT_LOG(ZT_OL_LOG_ERROR, "info_ptr is null.");
        return -1;
    }
    info_ptr->v4_valid = 0;
    info_ptr->v6_valid = 0;
    dsi_hndl_t h = srvc_hndl(profileId);
    if (!h)
        return -1;
    zt_dsi_call_info_t &e = dsi_net_hndl[profileId - 1];
    if (e.call_status.load() != E_ZT_WWAN_CALL_STATUS_CONNECTED)
        return -1;
    dsi_addr_info_t records[2] = {};
    int count = std::strcmp(e.family, "IPV4V6") == 0 ? 2 : 1;
    {
        std::lock_guard<std::mutex> lk(e.addr_mu);
        unsigned events = e.events.load();
        if (!e.addr_kept || e.addr_events != events) {
            if (dsi_get_ip_addr(h, records, count) != DSI_SUCCESS) {
                e.addr_kept = false;
                ZT_LOG(ZT_OL_LOG_ERROR, "dsi_get_ip_addr error.");
                return -1;
            }
            std::memcpy(e.addr, records, sizeof(records));
            e.addr_kept = true;
            e.addr_events = events;
        }
        std::memcpy(records, e.addr, sizeof(records));
    }
    for (int i = 0; i < count; ++i) {
        if (!records[i].iface_addr_s.valid_addr)
            continue;
        if (records[i].iface_addr_s.addr.ss_family == AF_INET) {
            fill_info(info_ptr->v4, records[i]);
            info_ptr->v4_valid = 1;
        } else if (records[i].iface_addr_s.addr.ss_family == AF_INET6) {
            fill_info(info_ptr->v6, records[i]);
            info_ptr->v6_valid = 1;
        }
    }
    return 0;
}

int ZT_WWAN_GetCurrentData_BearerTech(int profileId) {
    if (!profile_ok(profileId))
        return -1;
    dsi_hndl_t h = srvc_hndl(profileId);
    if (!h)
        return -1;
    int tech = dsi_get_current_data_bearer_tech(h);
    // Any negative DSI result is reduced to -1; other values are passed on as DSI's own technology
    // code.
    return tech < 0 ? -1 : tech;
}

} // extern "C"
