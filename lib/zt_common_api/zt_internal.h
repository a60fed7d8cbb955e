/*
 * Inside the module library: the log macro, the lazy QMI clients (qmi/) and the library's own
 * AT exchange. Not part of the public API.
 */
#pragma once

#include "lib/zt_common_api/zt_common_api.h"
#include "platform/host/qmi/qmi_client.h"
#include "platform/host/qmi/qmi_msgs.h"

#define ZT_LOG(level, ...) zt_ol_log((level), __FILE__, __func__, __LINE__, __VA_ARGS__)

#ifdef __cplusplus
extern "C" {
#endif

/* Request time-outs of the services. */
enum { ZT_QMI_TIMEOUT_MS = 6000, ZT_QMI_DMS_TIMEOUT_MS = 10000 };

/* Lazy client set-up of each service: 0 when initialised (now or earlier), -1 on failure. */
int zt_qmi_dms_init(void);
int zt_qmi_nas_init(void);
int zt_qmi_uim_init(void);
int zt_qmi_wds_init(void);
/* DMS set-ups so far (one more each time the service came back), and whether its client is up. */
unsigned zt_qmi_dms_setups(void);
int zt_qmi_dms_connected(void);
/* Synchronous request to a service (QMI_SVC_*), initialising it first; the framework's
 * result (QMI_CLIENT_INVALID_CLNT when the service has no client). */
int zt_qmi_request(int service, unsigned msg_id, void *req, unsigned req_len, void *resp, unsigned resp_len);

/* NAS serving-system indication handler (nw). */
void zt_nw_indication(qmi_client_type client, unsigned int msg_id, void *buf, unsigned int len, void *data);

/* Final answers that end the library's AT exchange. */
typedef enum {
    ZT_AT_DEVICE = 0,  /* OK */
    ZT_AT_SIM = 1,     /* OK or +CME ERROR */
    ZT_AT_NETWORK = 2, /* OK or ERROR */
} zt_at_kind;
#define ZT_AT_RESP_LEN 128
/* Writes "<cmd>\r\n" to the AT port and reads the answer into resp (ZT_AT_RESP_LEN bytes).
 * 0 when a final answer arrived, 1 after a silent second, -1 on a wait error or an
 * unopenable port. */
int zt_at_exchange(const char *cmd, char *resp, zt_at_kind kind);

#ifdef __cplusplus
}
#endif
