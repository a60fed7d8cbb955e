/*
 * Cloud update jobs: a request on the box's "ota" topic names a target and a download URL; the
 * job downloads the image, installs it (own library) or hands it to the unit's updater, and
 * answers once on "cv/ebike/devices/<IMEI>/ota/response/<id>".
 *
 * Everything here runs on the single cloud handler thread and blocks it for the whole job
 * (minutes for a controller); the OTA mode flag is 1 meanwhile, which pauses the bike pollers.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Target byte of a request (the bus node numbers). */
#define OTA_MC 1      /* motor controller: K20, or HX40 for controller type 1 */
#define OTA_Display 3
#define OTA_OPENCPU 6 /* this box's own service library */
#define OTA_BLE 7     /* only logged */
#define OTA_GD32 8

#define OTA_REQUEST_HEAD 11   /* IoTVersion, MessageNo, TargetAddress, dataValidLength */
#define OTA_URL_MAX 255
#define OTA_RESPONSE_LEN 11

/* Job functions: request id, request record, its length; the publish result (0 when the
 * request was ended without an answer). */
int handle_openCPU_ota_task(const char *id, const uint8_t *request, int length);
int handle_MC_ota_task(const char *id, const uint8_t *request, int length);
int handle_Display_ota_task(const char *id, const uint8_t *request, int length);
int handle_GD32_ota_task(const char *id, const uint8_t *request, int length);

/* Target updaters, called after a successful download: 1 when the unit took the image. */
int handle_ota_motor_task(int controller_type);
int handle_ota_diaplay_task(void);
int handle_ota_gd_task(void);

/* The 11-byte answer: 01 02 03 06, MessageNo and TargetAddress of the request, result, 00.
 * Returns its length (OTA_RESPONSE_LEN), or 0 when the request is shorter than its head. */
int build_ota_response(const uint8_t *request, int length, uint8_t result, uint8_t out[OTA_RESPONSE_LEN]);

#ifdef __cplusplus
}

#include "update/ota_reasons.h"

namespace update {

/* The reason of the running job, noted where it fails and taken (and cleared) by its answer. */
void note_reason(OtaReason r);
OtaReason take_reason();

/* The URL of a request (byte-reversed on the wire), turned back. */
struct OtaUrl {
    enum class Status { ok, empty, bad };
    Status status = Status::bad;
    char text[OTA_URL_MAX + 1] = {0};
    int controller_type = 0; /* byte after the URL, 0 (K20) when absent */
};
OtaUrl read_ota_url(const uint8_t *request, int length);

/* What a download fetches: an image (http_get, at least HTTP_MIN_BODY bytes) or a detached
 * signature (a small body). */
enum class Body { image, signature };

/* The download loop: up to attempts tries of IMEI, URL split and the fetch into file. */
bool download_with_attempts(const char *url, const char *file, int attempts, Body body = Body::image);

/* With a key provisioned, fetches url + ".sig" (the same attempts) and checks the downloaded
 * file against it; a refused file is deleted and the refusal logged with its reason. true when
 * the file may go on: no key, or a good signature. The signature file never stays behind. */
bool download_signature_allows(const char *url, const char *file, int attempts);

/* Builds and publishes the answer, the job's noted reason (take_reason) in its last byte when it
 * failed; the publish result. */
int answer_ota(const char *id, const uint8_t *request, int length, int result);
/* The same with the reason given. */
int answer_ota_with(const char *id, const uint8_t *request, int length, int result, OtaReason reason);
/* true when no job is queued or running on the update job thread (tests). */
bool ota_job_idle();

} // namespace update
#endif
