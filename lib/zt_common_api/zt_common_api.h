/*
 * Public API of the module library libzt_common_api.so: device identity (ZT_DEV), SIM
 * (ZT_SIM), network (ZT_NW), data call (ZT_WWAN) and the library's log sink.
 *
 * Results: 0 success, -1 failure (unless an operation returns a value). Every pointer and
 * range argument is checked first; every failure is reported through zt_ol_log, which is
 * silent until ZT_OL_Liblog_Level_Set installs a callback.
 */
#pragma once

#include <stdint.h>
#include <sys/socket.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Shared types ---- */
typedef enum {
    E_ZT_SIM_STAT_NOT_INSERTED = 0,
    E_ZT_SIM_STAT_READY = 1,
    E_ZT_SIM_STAT_READY_PIN = 2,
    E_ZT_SIM_STAT_PIN_REQ = 3,
    E_ZT_SIM_STAT_PUK_REQ = 4,
    E_ZT_SIM_STAT_BUSY = 5,
    E_ZT_SIM_STAT_BLOCKED = 6,
    E_ZT_SIM_STAT_UNKNOWN = 7,
} E_ZT_SIM_STATES_T;

typedef enum {
    E_ZT_WWAN_REG_NOT_REGISTERED = 0,
    E_ZT_WWAN_REG_REGISTERED_HOME_NETWORK = 1,
    E_ZT_WWAN_REG_NOT_REGISTERED_SEARCHING_NOW = 2,
    E_ZT_WWAN_REG_DENIED = 3,
    E_ZT_WWAN_REG_UNKNOWN = 4,
    E_ZT_WWAN_REG_ROAMING = 5,
} E_ZT_WWAN_NET_REG_STATE_T;

typedef enum {
    E_ZT_NW_RAT_NO_SVC = 0,
    E_ZT_NW_RAT_GSM = 1,
    E_ZT_NW_RAT_UTRAN = 2,
    E_ZT_NW_RAT_GSMW_EGPRS = 3,
    E_ZT_NW_RAT_UTRANW_HSDPA = 4,
    E_ZT_NW_RAT_UTRANW_HSUPA = 5,
    E_ZT_NW_RAT_UTRANW_HSDPA_AND_HSUPA = 6,
    E_ZT_NW_RAT_E_UTRAN = 7,
} E_ZT_NW_RADIO_ACCESS_TYPE_T;

/* Serving or neighbour cell. LTE: cell_id = physical cell identity, lac_id = tracking-area
 * code, csq_rssi = RSRP in dBm. */
typedef struct zt_cellinfo_s_type {
    char mcc[4];
    char mnc[4];
    int cell_id;
    int lac_id;
    int csq_rssi;
} zt_cellinfo_s_type;

typedef void (*ZT_NW_RegStateHandlerFunc_t)(E_ZT_WWAN_NET_REG_STATE_T state);

/* Cumulative log level masks. */
typedef enum {
    ZT_OL_LOG_NONE = 0,
    ZT_OL_LOG_EMERGENCY = 1,
    ZT_OL_LOG_ALERT = 3,
    ZT_OL_LOG_CRITICAL = 7,
    ZT_OL_LOG_ERROR = 15,
    ZT_OL_LOG_WARNING = 31,
    ZT_OL_LOG_NOTICE = 63,
    ZT_OL_LOG_INFO = 127,
    ZT_OL_LOG_DEBUG = 255,
} ZT_OL_LOG_LEVEL;
typedef void (*ZT_OL_LogCallback_t)(int level, const char *text);

/* ---- Logging ---- */
/* A record "[file]func|line::message\n" (at most 1024 bytes) reaches the callback when one is
 * set and every bit of level is in the configured mask. */
void zt_ol_log(int level, const char *file, const char *func, int line, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
void ZT_OL_Liblog_Level_Set(int level, ZT_OL_LogCallback_t callback);

/* ---- Device ---- */
int ZT_DEV_GetImei(char *imei, int imeiLen);
int ZT_DEV_GetMeid(char *meid, int meidLen);
int ZT_DEV_GetEsn(char *esn, int esnLen);
int ZT_DEV_GetFirmwareVersion(char *version, int versionLen);
int ZT_DEV_GetDeviceModel(char *model, int modelLen);
int ZT_DEV_GetManufacturer(char *mfr, int mfrLen);
int ZT_DEV_GetHardwareVersion(char *version, int versionLen);

/* ---- SIM ---- */
int ZT_SIM_GetICCID(char *iccid, int iccidLen);
int ZT_SIM_GetIMSI(char *imsi, int imsiLen);
E_ZT_SIM_STATES_T ZT_SIM_GetState(void);
int ZT_SIM_VerifyPIN(const char *pin);
int ZT_SIM_ChangePIN(const char *old_pin, const char *new_pin);
int ZT_SIM_Unlock(const char *pin);
int ZT_SIM_Lock(const char *pin);
int ZT_SIM_Unblock(const char *puk, const char *newpin);
int ZT_SIM_GetPINTriesCnt(void);
int ZT_SIM_GetPUKTriesCnt(void);
int ZT_SIM_Operator_Lock(int num, ...);
int ZT_SIM_Operator_Unlock(void);
int ZT_SIM_Get_Operator_Lockstate(int *state);
int ZT_SIM_GetNumber(char *number, int numberLen);

/* ---- Network ---- */
int ZT_NW_GetCurrCellInfo(zt_cellinfo_s_type *cell_info);
int ZT_NW_GetNgbrCellInfo(zt_cellinfo_s_type *cell_info, int len);
int ZT_NW_GetNetworkNameMccMnc(char *nameStr, int nameLen, char *mccStr, int mccLen, char *mncStr, int mncLen);
int ZT_NW_GetRegState(E_ZT_NW_RADIO_ACCESS_TYPE_T *rat, E_ZT_WWAN_NET_REG_STATE_T *state, int *rssi, int *ber);
int ZT_NW_AddRegStateEventHandler(ZT_NW_RegStateHandlerFunc_t handler);

/* ---- Data call ---- */
typedef enum {
    E_ZT_WWAN_CALL_STATUS_IDLE = 0,
    E_ZT_WWAN_CALL_STATUS_CONNECTING = 1,
    E_ZT_WWAN_CALL_STATUS_CONNECTED = 2,
    E_ZT_WWAN_CALL_STATUS_DISCONNECTING = 3,
} E_ZT_WWAN_CALL_STATUS_T;

typedef enum { E_ZT_IP_VERSION_4 = 4, E_ZT_VERSION_6 = 6, E_ZT_IP_VERSION_4_6 = 10 } E_ZT_WWAN_IP_VERSION_T;

typedef enum {
    E_ZT_AUTH_PREF_PAP_CHAP_NOT_ALLOWED = 0,
    E_ZT_AUTH_PREF_PAP_ONLY_ALLOWED = 1,
    E_ZT_AUTH_PREF_CHAP_ONLY_ALLOWED = 2,
    E_ZT_AUTH_PREF_PAP_CHAP_BOTH_ALLOWED = 3,
} E_ZT_WWAN_AUTH_PREF_T;

typedef enum {
    E_ZT_DATA_BEARER_TECH_UNKNOWN = 0,
    E_ZT_DATA_BEARER_TECH_CDMA_1X = 1,
    E_ZT_DATA_BEARER_TECH_EVDO_REV0 = 2,
    E_ZT_DATA_BEARER_TECH_EVDO_REVA = 3,
    E_ZT_DATA_BEARER_TECH_EVDO_REVB = 4,
    E_ZT_DATA_BEARER_TECH_EHRPD = 5,
    E_ZT_DATA_BEARER_TECH_FMC = 6,
    E_ZT_DATA_BEARER_TECH_HRPD = 7,
    E_ZT_DATA_BEARER_TECH_3GPP2_WLAN = 8,
    E_ZT_DATA_BEARER_TECH_WCDMA = 9,
    E_ZT_DATA_BEARER_TECH_GPRS = 10,
    E_ZT_DATA_BEARER_TECH_HSDPA = 11,
    E_ZT_DATA_BEARER_TECH_HSUPA = 12,
    E_ZT_DATA_BEARER_TECH_EDGE = 13,
    E_ZT_DATA_BEARER_TECH_LTE = 14,
    E_ZT_DATA_BEARER_TECH_HSDPA_PLUS = 15,
    E_ZT_DATA_BEARER_TECH_DC_HSDPA_PLUS = 16,
    E_ZT_DATA_BEARER_TECH_HSPA = 17,
    E_ZT_DATA_BEARER_TECH_64_QAM = 18,
    E_ZT_DATA_BEARER_TECH_TDSCDMA = 19,
    E_ZT_DATA_BEARER_TECH_GSM = 20,
    E_ZT_DATA_BEARER_TECH_3GPP_WLAN = 21,
    E_ZT_DATA_BEARER_TECH_MAX = 22,
} E_ZT_DATA_BEARER_TECH_T;

/* Addresses of a connected call; the address bytes sit behind the family field of each
 * storage (sockaddr_in / sockaddr_in6 layout). */
typedef struct ZT_wwan_ip_info_t {
    struct sockaddr_storage iface_addr_s;
    struct sockaddr_storage gtwy_addr_s;
    struct sockaddr_storage dnsp_addr_s;
    struct sockaddr_storage dnss_addr_s;
} ZT_wwan_ip_info_t;
typedef struct ZT_wwan_ip_addr_t {
    uint16_t v4_valid;
    ZT_wwan_ip_info_t v4;
    uint16_t v6_valid;
    ZT_wwan_ip_info_t v6;
} ZT_wwan_ip_addr_t;

typedef void (*ZT_WWAN_ConnectionStateHandlerFunc_t)(int profileId, E_ZT_WWAN_CALL_STATUS_T status, void *contextPtr);

int ZT_WWAN_Initialize(void);
int ZT_WWAN_AddConnStateEventHandler(ZT_WWAN_ConnectionStateHandlerFunc_t handlerPtr, void *contextPtr);
int ZT_WWAN_GetAPN(int profileId, char *apn, int apnLen, char *userName, int userLen, char *password, int pwdLen);
int ZT_WWAN_SetAPN(int profileId, const char *apn, const char *userName, const char *password);
int ZT_WWAN_SetIPVersion(int profileId, E_ZT_WWAN_IP_VERSION_T ip_version);
int ZT_WWAN_SetAuthPref(int profileId, E_ZT_WWAN_AUTH_PREF_T auth);
int ZT_WWAN_StartDataCall(int profileId);
int ZT_WWAN_StopDataCall(int profileId);
int ZT_WWAN_GetDataState(int profileId, E_ZT_WWAN_CALL_STATUS_T *status);
int ZT_WWAN_GetDeviceName(int profileId, char *buf, int len);
int ZT_WWAN_GetIPAddr(int profileId, ZT_wwan_ip_addr_t *info_ptr);
int ZT_WWAN_GetCurrentData_BearerTech(int profileId);

#ifdef __cplusplus
}
#endif
