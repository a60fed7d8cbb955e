/*
 * Host stand-in of the modem platform's QMI location client.
 *
 * Same calls as the platform's client: open a client with an event mask and a callback table,
 * register the event mask, send the start and stop requests of a navigation session, close;
 * and the synchronous-request helper that the response callback feeds. The client talks to the
 * simulated modem over the sandbox socket (docs/modem-sim.md, service "loc"); without the
 * simulator locClientOpen fails, as on a module whose location service never came up.
 *
 * Threads: every open client holds one subscription whose reader thread runs the client's
 * event, response and error callbacks. locClientClose returns after that thread has ended, so
 * no event or response callback runs once it returned (it must not be called from a callback);
 * only a service-down callback already under way when the service vanished may still finish.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    eLOC_CLIENT_SUCCESS = 0,
    eLOC_CLIENT_FAILURE_GENERAL = 1,
    eLOC_CLIENT_FAILURE_UNSUPPORTED = 2,
    eLOC_CLIENT_FAILURE_INVALID_PARAMETER = 3,
    eLOC_CLIENT_FAILURE_ENGINE_BUSY = 4,
    eLOC_CLIENT_FAILURE_PHONE_OFFLINE = 5,
    eLOC_CLIENT_FAILURE_TIMEOUT = 6,
    eLOC_CLIENT_FAILURE_SERVICE_NOT_PRESENT = 7,
    eLOC_CLIENT_FAILURE_INVALID_HANDLE = 9,
} locClientStatusEnumType;

typedef enum {
    eLOC_CLIENT_ERROR_SERVICE_UNAVAILABLE = 1, /* the location service went away */
} locClientErrorEnumType;

typedef void *locClientHandleType;
typedef uint64_t locClientEventMaskType;

/* Event mask bits (a client that registers all ones gets every event). */
#define QMI_LOC_EVENT_MASK_POSITION_REPORT_V02 ((locClientEventMaskType)0x00000001ull)
#define QMI_LOC_EVENT_MASK_NMEA_V02 ((locClientEventMaskType)0x00000004ull)

/* Message ids: requests, their response indications and the events. */
#define QMI_LOC_REG_EVENTS_REQ_V02 0x0021
#define QMI_LOC_START_REQ_V02 0x0022
#define QMI_LOC_STOP_REQ_V02 0x0023
#define QMI_LOC_EVENT_POSITION_REPORT_IND_V02 0x0024
#define QMI_LOC_EVENT_NMEA_IND_V02 0x0026

/* Longest NMEA text of an indication (the payload holds it and a terminator). */
#define QMI_LOC_NMEA_STRING_MAX_LENGTH_V02 200

/* Start request. Fields with a _valid flag are sent only when that flag is 1. */
typedef struct {
    uint8_t sessionId;
    uint8_t fixRecurrence_valid;
    uint32_t fixRecurrence; /* 1 periodic, 2 single */
    uint8_t horizontalAccuracyLevel_valid;
    uint32_t horizontalAccuracyLevel; /* 1 low, 2 medium, 3 high */
    uint8_t intermediateReportState_valid;
    uint32_t intermediateReportState; /* 1 on, 2 off */
    uint8_t minInterval_valid;
    uint32_t minInterval; /* milliseconds */
    uint8_t configAltitudeAssumed_valid;
    uint32_t configAltitudeAssumed; /* 1 mark altitude-assumed satellites, 2 do not */
} qmiLocStartReqMsgT_v02;

typedef struct {
    uint8_t sessionId;
} qmiLocStopReqMsgT_v02;

typedef struct {
    locClientEventMaskType eventRegMask;
} qmiLocRegEventsReqMsgT_v02;

typedef union {
    const qmiLocStartReqMsgT_v02 *pStartReq;
    const qmiLocStopReqMsgT_v02 *pStopReq;
    const qmiLocRegEventsReqMsgT_v02 *pRegEventsReq;
} locClientReqUnionType;

/* Events. */
typedef struct {
    char nmea[QMI_LOC_NMEA_STRING_MAX_LENGTH_V02 + 1];
} qmiLocEventNmeaIndMsgT_v02;

typedef struct {
    uint8_t sessionId;
    uint32_t sessionStatus; /* 0 success, 1 in progress, other values failures */
    uint8_t latitude_valid;
    double latitude;
    uint8_t longitude_valid;
    double longitude;
} qmiLocEventPositionRptIndMsgT_v02;

typedef union {
    const qmiLocEventPositionRptIndMsgT_v02 *pPositionReportEvent;
    const qmiLocEventNmeaIndMsgT_v02 *pNmeaReportEvent;
} locClientEventIndUnionType;

/* Response indications: the outcome of a request. */
typedef struct {
    uint32_t status; /* 0 success, other values failures */
} qmiLocGenReqStatusIndMsgT_v02;

typedef union {
    const qmiLocGenReqStatusIndMsgT_v02 *pGenReqStatusInd;
} locClientRespIndUnionType;

typedef void (*locClientEventIndCbType)(locClientHandleType handle, uint32_t eventIndId,
                                        const locClientEventIndUnionType eventIndPayload, void *pClientCookie);
typedef void (*locClientRespIndCbType)(locClientHandleType handle, uint32_t respIndId,
                                       const locClientRespIndUnionType respIndPayload, uint32_t respIndPayloadSize,
                                       void *pClientCookie);
typedef void (*locClientErrorCbType)(locClientHandleType handle, locClientErrorEnumType errorId,
                                     void *pClientCookie);

typedef struct {
    uint32_t size; /* sizeof(locClientCallbacksType) */
    locClientEventIndCbType eventIndCb;
    locClientRespIndCbType respIndCb;
    locClientErrorCbType errorCb; /* may be null */
} locClientCallbacksType;

/* Opens a client; the callbacks run on the client's thread. An event callback is required. */
locClientStatusEnumType locClientOpen(locClientEventMaskType eventRegMask, const locClientCallbacksType *callbacks,
                                      locClientHandleType *pHandle, const void *pClientCookie);
/* Ends the client (an open session ends with it) and sets *pHandle to null. */
locClientStatusEnumType locClientClose(locClientHandleType *pHandle);
locClientStatusEnumType locClientRegisterEventMask(locClientHandleType handle, locClientEventMaskType eventRegMask);
/* Start (0x22), stop (0x23) or event registration (0x21). Success means the service accepted
 * the request; its outcome follows as a response indication. */
locClientStatusEnumType locClientSendReq(locClientHandleType handle, uint32_t reqId, locClientReqUnionType reqPayload);

/* The synchronous-request helper: takes a response indication handed on by the response
 * callback and records the outcome of the request it answers. False for a foreign handle or
 * an id that answers no request. */
bool loc_sync_process_ind(locClientHandleType handle, uint32_t ind_id, void *ind_payload, uint32_t ind_payload_size);
/* The recorded outcome of request ind_id of a client: its status, or -1 while none arrived. */
int loc_sync_last_status(locClientHandleType handle, uint32_t ind_id);

#ifdef __cplusplus
}
#endif
