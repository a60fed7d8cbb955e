/*
 * Host location client (see loc_client.h). A client is a record in the live list, named on
 * the wire by "<pid>.<n>"; its subscription "loc/<name>" carries the pushed lines:
 *   IND loc 38 nmea=<text>              NMEA event
 *   IND loc 36 session= status= lat= lon=   position report event
 *   RIND loc <request id> status=<n>    response indication of a request
 * The reader thread turns them into the platform's payload structures and calls back.
 */
#include "platform/host/qmi/loc_client.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>

#include "platform/host/qmi/modem_link.h"
#include "platform/host/qmi/modem_wire.h"

namespace {

// Turns the location calls into one-line text requests to the simulated modem and turns its pushed
// lines back into payload structures. Calls build their line with loc_req and block in request()
// for up to three seconds, while events come in on the subscription's reader thread through
// on_line. The set g_clients decides which handles the calls accept: locClientOpen enters a client
// as its last step, and locClientClose takes it out first, then stops the reader and frees the
// record. A request's outcome reaches last_status only when the client's response callback hands
// it to loc_sync_process_ind.
constexpr int kRequestTimeoutMs = 3000;

// The address of this record is the handle the caller holds. The name, callbacks and cookie are
// set before the reader starts and stay unchanged, so the reader uses them without a lock.
struct LocClient {
    std::string name;
    locClientCallbacksType cb{};
    void *cookie = nullptr;
    std::unique_ptr<modem_link::Subscription> sub;
    std::mutex status_mu;
    // Guarded by status_mu. An entry stays until the next indication for the same id replaces it;
    // sending a new request does not clear it.
    std::map<uint32_t, int> last_status; /* request id -> outcome */
};

// Guards g_clients and g_next. It is held only for short lookups and updates, not while a request
// waits or a reader is joined.
std::mutex g_mu;
std::set<LocClient *> g_clients;
int g_next = 1;

// Looks the pointer up without dereferencing it, so a null or foreign handle simply gives false.
bool live(LocClient *c) {
    std::lock_guard<std::mutex> lk(g_mu);
    return g_clients.count(c) != 0;
}

/* One request line to the location service; true when it answered success. */
bool request(modem_wire::Writer &w) {
    std::string answer;
    if (!modem_link::request(w.text(), answer, kRequestTimeoutMs))
        return false;
    modem_wire::Line l = modem_wire::parse(answer);
    // A missing result field counts as failure, because the default is 1 and only 0 means success.
    return l.word(0) == "RESP" && l.num("result", 1) == 0;
}

// Starts the line that all requests share, with the message id in decimal: a start request (0x22)
// of client 812.1 begins "REQ loc 34 client=812.1".
modem_wire::Writer loc_req(const LocClient *c, unsigned msg) {
    modem_wire::Writer w("REQ");
    w.word("loc").word(std::to_string(msg)).field("client", c->name);
    return w;
}

// Formats the 64-bit mask as text because Writer's integer overloads take no 64-bit unsigned
// value. The longest result, "0x" with 16 digits and the terminator, needs 19 of the 24 bytes.
std::string mask_text(locClientEventMaskType mask) {
    char buf[24];
    snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(mask));
    return buf;
}

void deliver_nmea(LocClient *c, const std::string &text) {
    qmiLocEventNmeaIndMsgT_v02 ind;
    // The zeroing supplies the terminator for shorter texts: 70 bytes of text leave 131 zero bytes
    // in the 201-byte array.
    std::memset(&ind, 0, sizeof ind);
    /* A text longer than the payload fills it completely, without a terminator, as a full
     * buffer from the service would. */
    std::memcpy(ind.nmea, text.data(), std::min(text.size(), sizeof ind.nmea));
    locClientEventIndUnionType u;
    u.pNmeaReportEvent = &ind;
    c->cb.eventIndCb(c, QMI_LOC_EVENT_NMEA_IND_V02, u, c->cookie);
}

void deliver_position(LocClient *c, const modem_wire::Line &l) {
    qmiLocEventPositionRptIndMsgT_v02 ind{};
    ind.sessionId = static_cast<uint8_t>(l.num("session", 1));
    ind.sessionStatus = static_cast<uint32_t>(l.num("status", 0));
    ind.latitude_valid = l.has("lat");
    ind.latitude = std::strtod(l.str("lat", "0").c_str(), nullptr);
    ind.longitude_valid = l.has("lon");
    ind.longitude = std::strtod(l.str("lon", "0").c_str(), nullptr);
    locClientEventIndUnionType u;
    u.pPositionReportEvent = &ind;
    c->cb.eventIndCb(c, QMI_LOC_EVENT_POSITION_REPORT_IND_V02, u, c->cookie);
}

void on_line(LocClient *c, const std::string &line) {
    modem_wire::Line l = modem_wire::parse(line);
    // The id is the third word. Base 0 accepts decimal and 0x forms, so "38" matches the NMEA
    // event 0x0026 and "36" the position event 0x0024.
    uint32_t id = static_cast<uint32_t>(std::strtoul(l.word(2).c_str(), nullptr, 0));
    if (l.word(0) == "IND" && id == QMI_LOC_EVENT_NMEA_IND_V02) {
        deliver_nmea(c, l.str("nmea"));
    } else if (l.word(0) == "IND" && id == QMI_LOC_EVENT_POSITION_REPORT_IND_V02) {
        deliver_position(c, l);
    } else if (l.word(0) == "RIND" && c->cb.respIndCb) {
        qmiLocGenReqStatusIndMsgT_v02 ind{static_cast<uint32_t>(l.num("status", 0))};
        locClientRespIndUnionType u;
        u.pGenReqStatusInd = &ind;
        c->cb.respIndCb(c, id, u, sizeof ind, c->cookie);
    }
}


// A response indication carries the same id as its request, so these three request ids are the
// ones accepted; event ids such as 0x0024 are not.
bool answers_request(uint32_t id) {
    return id == QMI_LOC_REG_EVENTS_REQ_V02 || id == QMI_LOC_START_REQ_V02 || id == QMI_LOC_STOP_REQ_V02;
}

} // namespace

extern "C" {

locClientStatusEnumType locClientOpen(locClientEventMaskType mask, const locClientCallbacksType *callbacks,
                                      locClientHandleType *pHandle, const void *cookie) {
    // The event callback is checked here once, which lets the deliver functions call it without a
    // test. The response callback may be null and is tested in on_line.
    if (!callbacks || !callbacks->eventIndCb || !pHandle)
        return eLOC_CLIENT_FAILURE_INVALID_PARAMETER;
    *pHandle = nullptr;
    std::string hello;
    if (!modem_link::request("HELLO loc", hello, kRequestTimeoutMs) || hello != "OK")
        return eLOC_CLIENT_FAILURE_SERVICE_NOT_PRESENT;
    auto c = std::make_unique<LocClient>();
    {
        std::lock_guard<std::mutex> lk(g_mu);
        c->name = std::to_string(getpid()) + "." + std::to_string(g_next++);
    }
    // Must be filled in before the subscription opens, since the reader can deliver a line as soon
    // as it starts and on_close copies the error callback and cookie from here.
    c->cb = *callbacks;
    c->cookie = const_cast<void *>(cookie);
    LocClient *raw = c.get();
    auto sub = std::make_unique<modem_link::Subscription>();
    /* The service-down callback runs on a reader that has let go of the subscription, maybe
     * while the client is being closed: it works on copies and never touches the record. */
    auto on_close = [error_cb = c->cb.errorCb, cookie = c->cookie, raw] {
        if (error_cb)
            error_cb(raw, eLOC_CLIENT_ERROR_SERVICE_UNAVAILABLE, cookie);
    };
    if (!sub->open("loc/" + c->name, [raw](const std::string &l) { on_line(raw, l); }, on_close))
        return eLOC_CLIENT_FAILURE_SERVICE_NOT_PRESENT;
    c->sub = std::move(sub);
    modem_wire::Writer w = loc_req(raw, QMI_LOC_REG_EVENTS_REQ_V02);
    w.field("mask", mask_text(mask));
    if (!request(w)) {
        // Ends the reader before the record is freed on return, because on_line holds a raw
        // pointer to it.
        c->sub->stop();
        return eLOC_CLIENT_FAILURE_GENERAL;
    }
    {
        std::lock_guard<std::mutex> lk(g_mu);
        g_clients.insert(raw);
    }
    *pHandle = c.release();
    return eLOC_CLIENT_SUCCESS;
}

locClientStatusEnumType locClientClose(locClientHandleType *pHandle) {
    if (!pHandle)
        return eLOC_CLIENT_FAILURE_INVALID_PARAMETER;
    auto *c = static_cast<LocClient *>(*pHandle);
    {
        // Erasing under the lock lets just one of two closing calls go on; the other finds nothing
        // to erase and gets the invalid-handle result. The lock must be released before stop()
        // joins the reader, as a callback running there may call loc_sync_process_ind, which takes
        // g_mu too and would deadlock.
        std::lock_guard<std::mutex> lk(g_mu);
        if (!c || g_clients.erase(c) == 0)
            return eLOC_CLIENT_FAILURE_INVALID_HANDLE;
    }
    /* The service forgets the client and ends its session; failure to reach it changes
     * nothing here (a vanished service holds no session). */
    modem_wire::Writer w = loc_req(c, QMI_LOC_REG_EVENTS_REQ_V02);
    w.field("mask", "0").field("close", 1);
    request(w);
    // Joins the reader first, so that no event or response callback is still using the record when
    // it is deleted.
    c->sub->stop();
    delete c;
    *pHandle = nullptr;
    return eLOC_CLIENT_SUCCESS;
}

// Sends the new mask in the same message that locClientOpen uses for the first one, and waits for
// the service to accept it.
locClientStatusEnumType locClientRegisterEventMask(locClientHandleType handle, locClientEventMaskType mask) {
    auto *c = static_cast<LocClient *>(handle);
    if (!live(c))
        return eLOC_CLIENT_FAILURE_INVALID_HANDLE;
    modem_wire::Writer w = loc_req(c, QMI_LOC_REG_EVENTS_REQ_V02);
    w.field("mask", mask_text(mask));
    return request(w) ? eLOC_CLIENT_SUCCESS : eLOC_CLIENT_FAILURE_GENERAL;
}

// Checks the union member that belongs to reqId and copies its values into the line before
// sending, so the caller's structure is not needed after the return. A null payload or an
// unsupported id returns before anything is sent.
locClientStatusEnumType locClientSendReq(locClientHandleType handle, uint32_t reqId, locClientReqUnionType req) {
    auto *c = static_cast<LocClient *>(handle);
    if (!live(c))
        return eLOC_CLIENT_FAILURE_INVALID_HANDLE;
    modem_wire::Writer w = loc_req(c, reqId);
    switch (reqId) {
    case QMI_LOC_START_REQ_V02: {
        const qmiLocStartReqMsgT_v02 *s = req.pStartReq;
        if (!s)
            return eLOC_CLIENT_FAILURE_INVALID_PARAMETER;
        w.field("session", static_cast<int>(s->sessionId));
        // Optional values go out only when their flag is set; otherwise the key is left out of the
        // line altogether.
        if (s->fixRecurrence_valid)
            w.field("recurrence", s->fixRecurrence);
        if (s->horizontalAccuracyLevel_valid)
            w.field("accuracy", s->horizontalAccuracyLevel);
        if (s->intermediateReportState_valid)
            w.field("intermediate", s->intermediateReportState);
        if (s->minInterval_valid)
            w.field("min_interval", s->minInterval);
        if (s->configAltitudeAssumed_valid)
            w.field("altitude_assumed", s->configAltitudeAssumed);
        break;
    }
    case QMI_LOC_STOP_REQ_V02:
        if (!req.pStopReq)
            return eLOC_CLIENT_FAILURE_INVALID_PARAMETER;
        w.field("session", static_cast<int>(req.pStopReq->sessionId));
        break;
    case QMI_LOC_REG_EVENTS_REQ_V02:
        if (!req.pRegEventsReq)
            return eLOC_CLIENT_FAILURE_INVALID_PARAMETER;
        w.field("mask", mask_text(req.pRegEventsReq->eventRegMask));
        break;
    default:
        return eLOC_CLIENT_FAILURE_UNSUPPORTED;
    }
    return request(w) ? eLOC_CLIENT_SUCCESS : eLOC_CLIENT_FAILURE_GENERAL;
}

// Meant to be called from the response callback, with the id and payload it received. The status
// is stored under the request id for loc_sync_last_status to read from another thread.
bool loc_sync_process_ind(locClientHandleType handle, uint32_t ind_id, void *payload, uint32_t size) {
    auto *c = static_cast<LocClient *>(handle);
    if (!live(c) || !answers_request(ind_id))
        return false;
    int status = 0;
    if (payload && size >= sizeof(qmiLocGenReqStatusIndMsgT_v02))
        status = static_cast<int>(static_cast<const qmiLocGenReqStatusIndMsgT_v02 *>(payload)->status);
    std::lock_guard<std::mutex> lk(c->status_mu);
    c->last_status[ind_id] = status;
    return true;
}

int loc_sync_last_status(locClientHandleType handle, uint32_t ind_id) {
    auto *c = static_cast<LocClient *>(handle);
    // An unknown handle gives -1, the same value as a request that has no recorded outcome yet.
    if (!live(c))
        return -1;
    std::lock_guard<std::mutex> lk(c->status_mu);
    auto it = c->last_status.find(ind_id);
    return it == c->last_status.end() ? -1 : it->second;
}

} // extern "C"
