/* Synchronous requests of the module library to its four services. */
#include "qmi/zt_qmi_client.h"

// Maps a service number to its shared client state, sets the client up on first use and sends one
// blocking message through it.
extern ZtQmiService g_zt_dms, g_zt_nas, g_zt_uim, g_zt_wds;

extern "C" int zt_qmi_request(int service, unsigned msg_id, void *req, unsigned req_len, void *resp,
                              unsigned resp_len) {
    ZtQmiService *svc = nullptr;
    switch (service) {
    case QMI_SVC_DMS: svc = &g_zt_dms; break;
    case QMI_SVC_NAS: svc = &g_zt_nas; break;
    case QMI_SVC_UIM: svc = &g_zt_uim; break;
    case QMI_SVC_WDS: svc = &g_zt_wds; break;
    default: return QMI_CLIENT_PARAM_ERR;
    }
    if (zt_qmi_service_init(*svc) != 0)
        return QMI_SERVICE_ERR;
    // Held until the send below has returned, so service_down waits for up to the request's
    // timeout before it can release the handle.
    std::shared_lock<std::shared_mutex> lk(svc->in_use);
    qmi_client_type client = svc->client.load();
    if (!client)
        return QMI_CLIENT_INVALID_CLNT;
    unsigned timeout = service == QMI_SVC_DMS ? ZT_QMI_DMS_TIMEOUT_MS : ZT_QMI_TIMEOUT_MS;
    return qmi_client_send_msg_sync(client, msg_id, req, req_len, resp, resp_len, timeout);
}
