/*
 * The cloud update jobs (see update/ota_jobs.h): the entry from the cloud handler, one job per
 * target. The own-library job installs through the slot rule and restarts the box; the bike
 * jobs hand the downloaded HEX file to their unit's updater. With a key provisioned, only a
 * file whose signature verifies gets that far; a refused one is deleted and answered 0.
 */
#include <cstdio>

#include "cloud/cloud_commands.h"
#include "cloud/mqtt_session.h"
#include "core/config.h"
#include "core/utils.h"
#include "update/lib_slot.h"
#include "update/ota_jobs.h"
#include "update/update.h"

namespace {

constexpr int kLibraryAttempts = 5;
constexpr int kUnitAttempts = 3;
constexpr uint32_t kAnswerDeliveryMs = 3000;

const char *motor_file(int type) { return type == 1 ? "/iot/conf/HX40.hex" : "/iot/conf/K20.hex"; }

/* Download then update one bike unit; the answer carries the updater's result. */
int unit_job(const char *id, const uint8_t *request, int length, const char *file, int (*updater)(int),
             bool say_not_ready) {
    update::OtaUrl url = update::read_ota_url(request, length);
    if (url.status == update::OtaUrl::Status::empty) return 0;
    int result = 0;
    if (url.status == update::OtaUrl::Status::ok && update::download_with_attempts(url.text, file, kUnitAttempts)) {
        if (update::download_signature_allows(url.text, file, kUnitAttempts)) result = updater(url.controller_type);
    } else {
        update::note_reason(update::OtaReason::download_failed);
        if (say_not_ready) printf("## ready_to_upgrade \r");
    }
    return update::answer_ota(id, request, length, result);
}

} // namespace

extern "C" {

int handle_openCPU_ota_task(const char *id, const uint8_t *request, int length) {
    update::OtaUrl url = update::read_ota_url(request, length);
    if (url.status == update::OtaUrl::Status::empty) return 0;
    int result = 0;
    if (url.status == update::OtaUrl::Status::ok) {
        const char *slot = update::choose_slot();
        char download[96];
        update::download_path(slot, download, sizeof download);
        if (!update::download_with_attempts(url.text, download, kLibraryAttempts)) {
            update::discard_download(download);
            update::note_reason(update::OtaReason::download_failed);
        } else if (update::download_signature_allows(url.text, download, kLibraryAttempts) &&
                 update::install_download(download, slot))
            result = 1;
    }
    int published = update::answer_ota(id, request, length, result);
    if (result == 1) {
        /* the answer must leave before the restart ends the session */
        if (!cloud::session_wait_delivered(kAnswerDeliveryMs)) printf("ota answer not confirmed before the restart\r\n");
        set_systerm_backup(1);
        printf("ready to restart \r");
        reboot_system_now();
    }
    return published;
}

int handle_MC_ota_task(const char *id, const uint8_t *request, int length) {
    update::OtaUrl url = update::read_ota_url(request, length);
    return unit_job(id, request, length, motor_file(url.controller_type), handle_ota_motor_task, true);
}

int handle_Display_ota_task(const char *id, const uint8_t *request, int length) {
    return unit_job(id, request, length, "/iot/conf/LD35_CAN.hex", [](int) { return handle_ota_diaplay_task(); }, true);
}

int handle_GD32_ota_task(const char *id, const uint8_t *request, int length) {
    return unit_job(id, request, length, "/iot/conf/GD32.hex", [](int) { return handle_ota_gd_task(); }, false);
}

void iot_ota_task_handle(const char *id, const uint8_t *request, int length) {
    if (!request || length < OTA_REQUEST_HEAD) {
        printf("ota request of %d bytes ignored: shorter than its head\r\n", length);
        return;
    }
    set_ota_mode(1);
    update::take_reason(); /* nothing noted before this job is its reason */
    switch (request[8]) {
    case OTA_MC:
        printf(" ## OTA_MC \r");
        handle_MC_ota_task(id, request, length);
        break;
    case OTA_Display:
        printf(" ## OTA_Display \r");
        handle_Display_ota_task(id, request, length);
        break;
    case OTA_OPENCPU:
        printf(" ## OTA_OPENCPU \r");
        handle_openCPU_ota_task(id, request, length);
        break;
    case OTA_BLE:
        printf(" ## OTA_BLE \r");
        break;
    case OTA_GD32:
        printf(" ## OTA_GD32 \r");
        handle_GD32_ota_task(id, request, length);
        break;
    default:
        printf("ota target %u ignored\r\n", request[8]);
        break;
    }
    set_ota_mode(0);
}

} // extern "C"
