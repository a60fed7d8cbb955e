/*
 * Target updaters of the bike jobs: build the unit's image from its HEX file, and only when the
 * build gave a complete, stamped image stop what would talk over the unit's update, make up
 * to three attempts one second apart, and restart what was stopped whatever the outcome. A
 * unit whose attempts all failed after reaching its bootloader is asked to check the image it
 * holds and, when that passes, to start its application again. Each updater notes why it
 * failed for the job's answer (update::note_reason).
 */
#include <atomic>
#include <cstdio>

#include "cloud/cloud_commands.h"
#include "links/bike_ops.h"
#include "links/link_api.h"
#include "platform/host/os/iot_os.h"
#include "update/boot_stepper.h"
#include "update/firmware_images.h"
#include "update/ota_jobs.h"
#include "update/updaters.h"

namespace update {
namespace {

constexpr int kUpdateAttempts = 3;
/* Noted by the job on the cloud handler thread (and by a serial install on the GD32 handler
 * thread, whose reason nobody takes: the next job clears it first). */
std::atomic<OtaReason> g_reason{OtaReason::none};

int attempts_of(boot::UnitId id) {
    const boot::Unit &u = boot::unit(id);
    bool entered = false;
    for (int i = 0; i < kUpdateAttempts; ++i) {
        if (boot::run_update(u) == 1) return 1;
        entered = entered || boot::last_run_entered();
        printf("## update attempt %d failed \r\n", i + 1);
        iot_sleep(1);
    }
    if (!entered)
        note_reason(OtaReason::unit_kept_image);
    else
        note_reason(boot::bring_back(u) == boot::BackTo::app ? OtaReason::unit_kept_image
                                                             : OtaReason::unit_in_bootloader);
    return 0;
}

/* The build's verdict: a refused image is never sent. */
bool built(int (*build)(void)) {
    if (build() == 1) return true;
    note_reason(OtaReason::image_refused);
    return false;
}

} // namespace

void note_reason(OtaReason r) { g_reason = r; }

OtaReason take_reason() { return g_reason.exchange(OtaReason::none); }

} // namespace update

using update::attempts_of;
using update::built;

extern "C" {

int handle_ota_motor_task(int controller_type) {
    const bool hx40 = controller_type == 1;
    if (!built(hx40 ? OnOpenHX40FirmwareButtonClick : OnOpenControllerFirmwareButtonClick)) return 0;
    printf("## prase_hex_firmware_OK \r");
    set_ota_mode(1);
    set_power_key_line(0);
    int result = attempts_of(hx40 ? boot::UnitId::hx40 : boot::UnitId::k20);
    enable_display_master_mode();
    set_ota_mode(0);
    set_power_key_line(1);
    return result;
}

int handle_ota_diaplay_task(void) {
    if (!built(OnOpenDisplayFirmwareButtonClick)) return 0;
    com_uart_read_thread_destroy();
    ble_read_thread_destroy();
    ble_recv_thread_destroy();
    int result = attempts_of(boot::UnitId::display);
    com_uart_read_thread_create();
    ble_read_thread_create();
    ble_recv_thread_create();
    return result;
}

int handle_ota_gd_task(void) {
    if (!built(OnOpenGd32FirmwareButtonClick)) return 0;
    com_uart_read_thread_destroy();
    int result = attempts_of(boot::UnitId::gd32);
    com_uart_read_thread_create();
    return result;
}

} // extern "C"
