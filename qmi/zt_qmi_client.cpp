/* Lazy client set-up shared by the DMS, NAS, UIM and WDS units (see zt_qmi_client.h). */
#include "qmi/zt_qmi_client.h"

#include <vector>

#include "platform/host/os/iot_os.h"

namespace {

// Sets up a QMI client for a service on first use and lets go of it when the service fails.
// zt_qmi_service_init opens the client, registers service_down with the service's own struct as
// its data, and then publishes the handle there. When service_down runs, it empties that handle
// but leaves initialised true, so later requests find a null client. For DMS the notifier comes
// last and its callback just logs.
void service_down(qmi_client_type client, qmi_client_error_type error, void *data) {
    auto *svc = static_cast<ZtQmiService *>(data);
    if (svc->dms)
        ZT_LOG(ZT_OL_LOG_NOTICE, "DMS sys down event recvd. srv_id:%d", svc->service);
    std::unique_lock<std::shared_mutex> lk(svc->in_use);
    // The exchange succeeds only while the published handle is the one reported here, so a
    // repeated callback for it finds null and does not release it twice.
    qmi_client_type expected = client;
    if (svc->client.compare_exchange_strong(expected, nullptr))
        qmi_client_release(client);
    ZT_LOG(ZT_OL_LOG_NOTICE, svc->released_msg, error);
}

void dms_notify(qmi_client_type, qmi_idl_service_object_type, qmi_client_notify_event_type event, void *) {
    switch (event) {
    case QMI_CLIENT_SERVICE_COUNT_INC:
        ZT_LOG(ZT_OL_LOG_NOTICE, "QMI dms service is back up.");
        ZT_LOG(ZT_OL_LOG_NOTICE, "regForPrimaryPort signalled.");
        break;
    case QMI_CLIENT_SERVICE_COUNT_DEC:
        ZT_LOG(ZT_OL_LOG_NOTICE, "QMI dms service is down.");
        break;
    default:
        ZT_LOG(ZT_OL_LOG_NOTICE, "Recvd unsupported event from QCCI notifier.");
        break;
    }
}

qmi_client_type g_dms_notifier = nullptr; /* kept for the life of the process */
std::vector<qmi_client_type> &g_ended_notifiers = *new std::vector<qmi_client_type>;

} // namespace

namespace {

/* Creates the client (attempts tries, one second apart) and registers its callbacks. */
int set_up(ZtQmiService &svc, int attempts) {
    qmi_idl_service_object_type obj = svc.get_object();
    if (!obj)
        ZT_LOG(ZT_OL_LOG_ERROR, "%s", svc.null_object_msg);
    qmi_client_os_params os{};
    qmi_client_type notifier = nullptr;
    if (!svc.dms && qmi_client_notifier_init(obj, &os, &notifier) != QMI_NO_ERR) {
        ZT_LOG(ZT_OL_LOG_ERROR, "qmi_client_notifier_init error.");
        return -1;
    }
    qmi_client_type client = nullptr;
    int err = QMI_INTERNAL_ERR;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        err = qmi_client_init_instance(obj, QMI_CLIENT_INSTANCE_ANY, svc.ind_cb, nullptr, &os, 4, &client);
        if (err == QMI_NO_ERR)
            break;
        if (svc.dms)
            ZT_LOG(ZT_OL_LOG_WARNING, "[DMS]-Init_instance Again : %d", attempt + 1);
        if (attempts > 1) /* a set-up again makes one attempt and does not pause */
            iot_sleep(1);
    }
    if (notifier)
        qmi_client_release(notifier);
    if (err != QMI_NO_ERR) {
        if (svc.dms) {
            ZT_LOG(ZT_OL_LOG_ERROR, "Init_instance failed. client_err:%d", err);
        } else {
            ZT_LOG(ZT_OL_LOG_ERROR, "qmi_client_init_instance error.");
        }
        return -1;
    }
    if (qmi_client_register_error_cb(client, service_down, &svc) != QMI_NO_ERR && !svc.dms) {
        qmi_client_release(client);
        ZT_LOG(ZT_OL_LOG_ERROR, "qmi_client_register_error_cb error.");
        return -1;
    }
    svc.client.store(client);
    if (svc.dms) {
        /* A notifier whose service went down has ended: a fresh one reports the service back.
         * The ended one is kept, never released: its reader thread may still be on its way out
         * of the service-down callback. One small record per restart of the modem. */
        if (g_dms_notifier)
            g_ended_notifiers.push_back(g_dms_notifier);
        g_dms_notifier = nullptr;
        if (qmi_client_notifier_init(obj, &os, &g_dms_notifier) == QMI_NO_ERR)
            qmi_client_register_notify_cb(g_dms_notifier, dms_notify, nullptr);
    }
    svc.setups.fetch_add(1);
    svc.initialised.store(true);
    return 0;
}

} // namespace

int zt_qmi_service_init(ZtQmiService &svc) {
    if (!svc.initialised.load())
        return set_up(svc, svc.attempts);
    if (!svc.dms || svc.client.load())
        return 0;
    /* The DMS service went down: one attempt, without a pause, to set it up again. */
    std::lock_guard<std::mutex> lk(svc.setup_mu);
    if (svc.client.load())
        return 0;
    return set_up(svc, 1);
}
