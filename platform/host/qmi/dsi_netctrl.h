/*
 * Host stand-in of the platform's data-service call library (DSI netctrl).
 *
 * A service handle per call; parameters are kept in the handle and sent with the start. The
 * simulated modem runs the call and reports its events over the sandbox socket; one event
 * thread (started by dsi_init) delivers them to the handles' callbacks. Without the simulator
 * dsi_init fails.
 */
#pragma once

#include <stdint.h>
#include <sys/socket.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DSI_SUCCESS 0
#define DSI_ERROR (-1)
#define DSI_MODE_GENERAL 0

typedef void *dsi_hndl_t;

/* Events (1..19). */
typedef enum {
    DSI_EVT_INVALID = 0,
    DSI_EVT_NET_IS_CONN = 1,
    DSI_EVT_NET_NO_NET = 2,
    DSI_EVT_PHYSLINK_DOWN_STATE = 3,
    DSI_EVT_PHYSLINK_UP_STATE = 4,
    DSI_EVT_NET_RECONFIGURED = 5,
    DSI_EVT_QOS_STATUS_IND = 6,
    DSI_EVT_NET_NEWADDR = 7,
    DSI_EVT_NET_DELADDR = 8,
    DSI_EVT_NET_PARTIAL_CONN = 9,
    DSI_EVT_NET_HANDOFF = 10,
    DSI_EVT_WDS_CONNECTED = 11,
    DSI_EVT_NET_NEWMTU = 12,
    DSI_EVT_MCAST_GRP_ACTIVATED = 13,
    DSI_EVT_MCAST_GRP_DEACTIVATED = 14,
    DSI_EVT_MCAST_GRP_LIST_CHANGED = 15,
    DSI_EVT_NET_TECH_CHANGED = 16,
    DSI_EVT_NET_BEARER_CHANGED = 17,
    DSI_EVT_NET_RTT = 18,
    DSI_EVT_NET_OUTAGE = 19,
    DSI_EVT_MAX
} dsi_net_evt_t;

/* QoS status of a DSI_EVT_QOS_STATUS_IND. */
typedef enum {
    DSI_QOS_ACTIVATED_EV = 1,
    DSI_QOS_GONE_EV = 2,
    DSI_QOS_SUSPENDED_EV = 3,
    DSI_QOS_MODIFY_ACCEPTED_EV = 4,
    DSI_QOS_MODIFY_REJECTED_EV = 5,
    DSI_QOS_INFO_CODE_UPDATED_EV = 6,
    DSI_QOS_FLOW_ENABLED_EV = 7,
    DSI_QOS_FLOW_DISABLED_EV = 8,
} dsi_qos_status_event_type;

typedef struct {
    uint32_t flow_id;
    int flow_type;
    dsi_qos_status_event_type status_evt;
    int reason_code;
} dsi_qos_info_type;

typedef union {
    dsi_qos_info_type qos_info;
} dsi_evt_payload_t;

typedef void (*dsi_net_ev_cb)(dsi_hndl_t hndl, void *user_data, dsi_net_evt_t evt,
                              dsi_evt_payload_t *payload_ptr);

/* Call parameters. */
enum {
    DSI_CALL_INFO_UMTS_PROFILE_IDX = 1,
    DSI_CALL_INFO_APN_NAME = 2,
    DSI_CALL_INFO_USERNAME = 3,
    DSI_CALL_INFO_PASSWORD = 4,
    DSI_CALL_INFO_AUTH_PREF = 5,
    DSI_CALL_INFO_TECH_PREF = 9,
    DSI_CALL_INFO_IP_VERSION = 11,
};
typedef struct {
    char *buf_val;
    int num_val;
} dsi_call_param_value_t;

enum { DSI_IP_VERSION_4 = 4, DSI_IP_VERSION_6 = 6, DSI_IP_VERSION_4_6 = 10 };
enum { DSI_RADIO_TECH_UNKNOWN = 0 };

typedef struct {
    char valid_addr;
    struct sockaddr_storage addr;
} dsi_addr_t;
typedef struct {
    dsi_addr_t iface_addr_s;
    unsigned int iface_mask;
    dsi_addr_t gtwy_addr_s;
    unsigned int gtwy_mask;
    dsi_addr_t dnsp_addr_s;
    dsi_addr_t dnss_addr_s;
} dsi_addr_info_t;

int dsi_init(int mode);
dsi_hndl_t dsi_get_data_srvc_hndl(dsi_net_ev_cb user_cb_fn, void *user_data);
void dsi_rel_data_srvc_hndl(dsi_hndl_t hndl);
int dsi_set_data_call_param(dsi_hndl_t hndl, int identifier, dsi_call_param_value_t *info);
int dsi_start_data_call(dsi_hndl_t hndl);
int dsi_stop_data_call(dsi_hndl_t hndl);
int dsi_get_device_name(dsi_hndl_t hndl, char *buf, int len);
int dsi_get_ip_addr(dsi_hndl_t hndl, dsi_addr_info_t *info_ptr, int len);
int dsi_get_current_data_bearer_tech(dsi_hndl_t hndl);
/* Event names for traces ("DSI_EVT_NET_IS_CONN" ...). */
const char *dsi_event_name(int evt);

#ifdef __cplusplus
}
#endif
