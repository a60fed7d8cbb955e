/*
 * Navigation session and receiver switch.
 *
 * A session is a location client plus the session block (g_priv) whose slots the client's
 * event callback fills on the location service's thread. Start publishes the block before the
 * client opens, so the first sentence finds it; stop closes the client first (no callback runs
 * after that) and only then frees the block. gps_module_ctl is called by the supervision
 * thread and by the power control; one mutex keeps a switch-on and a switch-off from
 * interleaving, and the flags are atomics for the readers.
 */
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "gnss/gnss_internal.h"

namespace {

constexpr uint64_t kAllEvents = ~0ull;
constexpr uint8_t kSessionId = 1;

std::atomic<uint8_t> gps_start_flag{0};
std::atomic<int> gps_enable_flag{0};
std::mutex g_ctl_mu;     /* gps_module_ctl */
std::mutex g_session_mu; /* start and stop */

void rb200_loc_api_event_ind_callback(locClientHandleType, uint32_t id, const locClientEventIndUnionType payload,
                                      void *) {
    switch (id) {
    case QMI_LOC_EVENT_POSITION_REPORT_IND_V02:
        /* Positions come from NMEA only. */
        if (!payload.pPositionReportEvent)
            mlog(IOT_LOG_ERROR, "%d/%s PositionReportEvent is NULL when it shouldn't be.\n", __LINE__, __func__);
        break;
    case QMI_LOC_EVENT_NMEA_IND_V02:
        if (payload.pNmeaReportEvent)
            gnss::store_nmea_event(payload.pNmeaReportEvent->nmea);
        break;
    default:
        break;
    }
}

void rb200_loc_api_resp_ind_callback(locClientHandleType handle, uint32_t id,
                                     const locClientRespIndUnionType payload, uint32_t size, void *) {
    switch (id) {
    case QMI_LOC_REG_EVENTS_REQ_V02:
    case QMI_LOC_START_REQ_V02:
    case QMI_LOC_STOP_REQ_V02:
        loc_sync_process_ind(handle, id, const_cast<qmiLocGenReqStatusIndMsgT_v02 *>(payload.pGenReqStatusInd),
                             size);
        break;
    default:
        mlog(IOT_LOG_ERROR, "%d/%s Error - invalid msg type in cb: %u.\n", __LINE__, __func__, id);
        break;
    }
}

const locClientCallbacksType kCallbacks = {
    sizeof(locClientCallbacksType), rb200_loc_api_event_ind_callback, rb200_loc_api_resp_ind_callback, nullptr};

/* Takes the block out of reach of the callback and frees it. */
void drop_block() {
    gnss::SessionBlock *block;
    {
        std::lock_guard<std::mutex> lk(gnss::gps_nmea_mut);
        block = gnss::g_priv;
        gnss::g_priv = nullptr;
    }
    delete block;
}

} // namespace

namespace gnss {
bool receiver_on() { return gps_enable_flag.load() == 1; }
} // namespace gnss

extern "C" {

int rb200_loc_start_navigation(void) {
    using namespace gnss;
    std::lock_guard<std::mutex> lk(g_session_mu);
    if (gps_start_flag.load()) {
        mlog(IOT_LOG_ERROR, "%d/%s gps has been started.\n", __LINE__, __func__);
        return -1;
    }
    auto *block = new SessionBlock();
    {
        std::lock_guard<std::mutex> nk(gps_nmea_mut);
        g_priv = block;
    }
    locClientHandleType handle = nullptr;
    if (locClientOpen(kAllEvents, &kCallbacks, &handle, nullptr) != eLOC_CLIENT_SUCCESS) {
        mlog(IOT_LOG_ERROR, "%d/%s Could not initialize Loc Api Client.\n", __LINE__, __func__);
        mlog(IOT_LOG_ERROR, "%d/%s rb200_gps_open failed.\n", __LINE__, __func__);
        drop_block(); /* a later start allocates afresh; nothing is kept for a failed one */
        return -1;
    }
    block->handle = handle;
    if (locClientRegisterEventMask(handle, kAllEvents) != eLOC_CLIENT_SUCCESS)
        mlog(IOT_LOG_ERROR, "%d/%s locClientRegisterEventMask failed.\n", __LINE__, __func__);
    qmiLocStartReqMsgT_v02 start;
    memset(&start, 0, sizeof start);
    start.sessionId = kSessionId;
    start.fixRecurrence_valid = 1;
    start.fixRecurrence = 1; /* periodic */
    start.horizontalAccuracyLevel_valid = 0;
    start.horizontalAccuracyLevel = 3; /* high, not marked present: the service's default applies */
    start.intermediateReportState_valid = 1;
    start.intermediateReportState = 1; /* on */
    start.minInterval_valid = 1;
    start.minInterval = 0;
    start.configAltitudeAssumed_valid = 1;
    start.configAltitudeAssumed = 1; /* enabled */
    locClientReqUnionType req;
    req.pStartReq = &start;
    if (locClientSendReq(handle, QMI_LOC_START_REQ_V02, req) != eLOC_CLIENT_SUCCESS) {
        mlog(IOT_LOG_ERROR, "%d/%s locClientSendReq error.\n", __LINE__, __func__);
        locClientClose(&handle); /* no half-open client left behind */
        drop_block();
        return -1;
    }
    gps_start_flag.store(1);
    mlog(IOT_LOG_DEBUG, "%d/%s success.\n", __LINE__, __func__);
    return 0;
}

int rb200_loc_stop_navigation(void) {
    using namespace gnss;
    std::lock_guard<std::mutex> lk(g_session_mu);
    if (!gps_start_flag.load()) {
        mlog(IOT_LOG_ERROR, "%d/%s gps not start.\n", __LINE__, __func__);
        return -1;
    }
    locClientHandleType handle;
    {
        std::lock_guard<std::mutex> nk(gps_nmea_mut);
        handle = g_priv ? g_priv->handle : nullptr;
    }
    qmiLocStopReqMsgT_v02 stop{kSessionId};
    locClientReqUnionType req;
    req.pStopReq = &stop;
    if (locClientSendReq(handle, QMI_LOC_STOP_REQ_V02, req) != eLOC_CLIENT_SUCCESS)
        mlog(IOT_LOG_ERROR, "%d/%s locClientSendReq error.\n", __LINE__, __func__);
    if (locClientClose(&handle) != eLOC_CLIENT_SUCCESS)
        mlog(IOT_LOG_ERROR, "%d/%s locClientClose error.\n", __LINE__, __func__);
    drop_block();
    gps_start_flag.store(0);
    return 0;
}

void gps_module_ctl(int on) {
    std::lock_guard<std::mutex> lk(g_ctl_mu);
    if (on == 1) {
        if (gps_enable_flag.load() == 1)
            return;
        printf(" --- Start GPS --- \n");
        gps_enable_flag.store(1);
        rb200_loc_start_navigation();
    } else {
        if (gps_enable_flag.load() != 1)
            return;
        printf(" --- Stop GPS --- \n");
        gps_enable_flag.store(0);
        rb200_loc_stop_navigation();
    }
}

} // extern "C"
