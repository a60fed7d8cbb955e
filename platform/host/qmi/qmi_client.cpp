/*
 * Host QMI client framework (see qmi_client.h). A client is a plain record; requests use
 * short connections; a client with an indication, error or notify callback keeps one
 * subscription whose reader thread runs those callbacks. The service-down callback fires
 * once when the subscription ends while the client is still held.
 */
#include "platform/host/qmi/qmi_client.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/host/qmi/modem_link.h"
#include "platform/host/qmi/modem_wire.h"
#include "platform/host/qmi/qmi_codec.h"

// Turns client calls into text lines on the modem link and passes arriving lines and closures back
// through stored function pointers. A handle comes from one of two init calls: an instance can
// send requests, while a notifier is refused them and only watches its service. Registration
// stores the pointer first and opens the subscription second, because the reader looks in the
// record as soon as a line arrives. Indications reach the caller as raw text, which
// qmi_client_message_decode turns into a structure. Release must be the last call on a handle,
// since it deletes the record.
struct qmi_idl_service_object {
    int service;
};

struct qmi_client_struct {
    int service = 0;
    bool notifier = false;
    qmi_client_ind_cb ind_cb = nullptr;
    void *ind_data = nullptr;
    qmi_client_error_cb err_cb = nullptr;
    void *err_data = nullptr;
    qmi_client_notify_cb notify_cb = nullptr;
    void *notify_data = nullptr;
    qmi_idl_service_object *service_obj = nullptr;
    // Guards sub, which ensure_subscription sets and qmi_client_release takes away.
    std::mutex mu;
    std::unique_ptr<modem_link::Subscription> sub;
};

namespace {

// Client records point at these static objects and release does not free them, so one object can
// serve several clients.
qmi_idl_service_object g_dms{QMI_SVC_DMS}, g_nas{QMI_SVC_NAS}, g_uim{QMI_SVC_UIM}, g_wds{QMI_SVC_WDS};

bool service_up(int service) {
    std::string answer;
    return modem_link::request(std::string("HELLO ") + qmi_codec::service_name(service), answer, 2000) &&
           answer == "OK";
}

void on_line(qmi_client_type c, const std::string &line) {
    modem_wire::Line l = modem_wire::parse(line);
    if (l.word(0) != "IND" || !c->ind_cb)
        return;
    // Base 0 accepts decimal and 0x forms alike: "36" and "0x24" both give 36, the serving-system
    // indication.
    unsigned id = static_cast<unsigned>(std::strtoul(l.word(2).c_str(), nullptr, 0));
    std::string copy = line;
    // The callback takes a writable buffer, hence the copy, which lives only until the callback
    // returns. The length counts the terminator: a 20-character line is passed as 21.
    c->ind_cb(c, id, copy.data(), static_cast<unsigned>(copy.size() + 1), c->ind_data);
}

void on_close(qmi_client_type c) {
    // A notifier with a notify callback gets the DEC event and not the error callback; the other
    // clients get QMI_SERVICE_ERR if they registered one.
    if (c->notifier && c->notify_cb)
        c->notify_cb(c, c->service_obj, QMI_CLIENT_SERVICE_COUNT_DEC, c->notify_data);
    else if (c->err_cb)
        c->err_cb(c, QMI_SERVICE_ERR, c->err_data);
}

/* Opens the client's subscription once (callbacks need it). */
bool ensure_subscription(qmi_client_type c) {
    // Held across the open, so two threads registering callbacks at once cannot open two
    // subscriptions. sub is set only on success, which lets a later call try again after a
    // failure.
    std::lock_guard<std::mutex> lk(c->mu);
    if (c->sub)
        return true;
    auto sub = std::make_unique<modem_link::Subscription>();
    if (!sub->open(qmi_codec::service_name(c->service), [c](const std::string &l) { on_line(c, l); },
                   [c] { on_close(c); }))
        return false;
    c->sub = std::move(sub);
    return true;
}

} // namespace

extern "C" {

qmi_idl_service_object_type dms_get_service_object_internal_v01(int32_t, int32_t, int32_t) { return &g_dms; }
qmi_idl_service_object_type nas_get_service_object_internal_v01(int32_t, int32_t, int32_t) { return &g_nas; }
qmi_idl_service_object_type uim_get_service_object_internal_v01(int32_t, int32_t, int32_t) { return &g_uim; }
qmi_idl_service_object_type wds_get_service_object_internal_v01(int32_t, int32_t, int32_t) { return &g_wds; }

qmi_client_error_type qmi_client_notifier_init(qmi_idl_service_object_type service_obj, qmi_client_os_params *,
                                               qmi_client_type *user_handle) {
    // The service is not contacted here, so a notifier can be created while its service is down.
    if (!service_obj || !user_handle)
        return QMI_CLIENT_PARAM_ERR;
    auto *c = new qmi_client_struct;
    c->service = service_obj->service;
    c->service_obj = service_obj;
    c->notifier = true;
    *user_handle = c;
    return QMI_NO_ERR;
}

qmi_client_error_type qmi_client_init_instance(qmi_idl_service_object_type service_obj, int, qmi_client_ind_cb ind_cb,
                                               void *ind_cb_data, qmi_client_os_params *, uint32_t,
                                               qmi_client_type *user_handle) {
    if (!service_obj || !user_handle)
        return QMI_CLIENT_PARAM_ERR;
    if (!service_up(service_obj->service))
        return QMI_SERVICE_ERR;
    auto *c = new qmi_client_struct;
    c->service = service_obj->service;
    c->service_obj = service_obj;
    c->ind_cb = ind_cb;
    c->ind_data = ind_cb_data;
    // Without an indication callback no subscription is opened yet; qmi_client_register_error_cb
    // may open it later.
    if (ind_cb && !ensure_subscription(c)) {
        delete c;
        return QMI_SERVICE_ERR;
    }
    *user_handle = c;
    return QMI_NO_ERR;
}

qmi_client_error_type qmi_client_register_error_cb(qmi_client_type c, qmi_client_error_cb err_cb, void *data) {
    if (!c || !err_cb)
        return QMI_CLIENT_PARAM_ERR;
    c->err_cb = err_cb;
    c->err_data = data;
    return ensure_subscription(c) ? QMI_NO_ERR : QMI_SERVICE_ERR;
}

qmi_client_error_type qmi_client_register_notify_cb(qmi_client_type c, qmi_client_notify_cb notify_cb, void *data) {
    if (!c || !notify_cb || !c->notifier)
        return QMI_CLIENT_PARAM_ERR;
    c->notify_cb = notify_cb;
    c->notify_data = data;
    // INC is delivered on the calling thread, before this function returns. If the subscription
    // cannot open, the result is still QMI_NO_ERR and the missing INC is the only sign.
    if (ensure_subscription(c))
        notify_cb(c, c->service_obj, QMI_CLIENT_SERVICE_COUNT_INC, data);
    return QMI_NO_ERR;
}

qmi_client_error_type qmi_client_send_msg_sync(qmi_client_type c, unsigned int msg_id, void *req, unsigned int,
                                               void *resp, unsigned int resp_len, unsigned int timeout_msecs) {
    if (!c || c->notifier)
        return QMI_CLIENT_INVALID_CLNT;
    const qmi_codec::Codec *codec = qmi_codec::find(c->service, msg_id);
    // Checked before anything is sent, so a request whose answer could not be stored does not
    // reach the modem. A larger response buffer is accepted.
    if (!codec || !resp || resp_len < codec->resp_size || (codec->encode_req && !req))
        return QMI_CLIENT_PARAM_ERR;
    modem_wire::Writer w("REQ");
    w.word(qmi_codec::service_name(c->service)).word(std::to_string(msg_id));
    if (codec->encode_req)
        codec->encode_req(req, w);
    std::string answer;
    if (!modem_link::request(w.text(), answer, static_cast<int>(timeout_msecs)))
        return QMI_TIMEOUT_ERR;
    modem_wire::Line l = modem_wire::parse(answer);
    if (l.word(0) != "RESP")
        return QMI_SERVICE_ERR;
    // Clears the optional flags and lengths, which the decoders rely on; it must precede the
    // result fields, as they lie in the same memory.
    std::memset(resp, 0, codec->resp_size);
    auto *r = static_cast<qmi_response_type_v01 *>(resp); /* every response starts with it */
    // A RESP line without these fields counts as a failure. QMI_NO_ERR below only means that an
    // answer was decoded, so callers must check resp->result too.
    r->result = static_cast<int32_t>(l.num("result", QMI_RESULT_FAILURE_V01));
    r->error = static_cast<int32_t>(l.num("error", QMI_ERR_INTERNAL_V01));
    codec->decode_resp(l, resp);
    return QMI_NO_ERR;
}

qmi_client_error_type qmi_client_message_decode(qmi_client_type c, int kind, unsigned int msg_id, const void *buf,
                                                unsigned int len, void *out, unsigned int out_len) {
    if (!c || !buf || !out || kind != QMI_IDL_INDICATION || len == 0)
        return QMI_CLIENT_PARAM_ERR;
    // strnlen accepts text with or without a terminator and reads no further than len.
    std::string text(static_cast<const char *>(buf), strnlen(static_cast<const char *>(buf), len));
    modem_wire::Line l = modem_wire::parse(text);
    return qmi_codec::decode_indication(c->service, msg_id, l, out, out_len) ? QMI_NO_ERR : QMI_INTERNAL_ERR;
}

qmi_client_error_type qmi_client_release(qmi_client_type c) {
    if (!c)
        return QMI_CLIENT_INVALID_CLNT;
    std::unique_ptr<modem_link::Subscription> sub;
    {
        std::lock_guard<std::mutex> lk(c->mu);
        // Only the move is done under the lock. Stopping after it is released keeps a callback
        // that needs the same mutex from being blocked by the stop.
        sub = std::move(c->sub);
    }
    if (sub)
        sub->stop();
    // Must follow stop, because the subscription's lambdas hold the bare client pointer.
    delete c;
    return QMI_NO_ERR;
}

} // extern "C"
