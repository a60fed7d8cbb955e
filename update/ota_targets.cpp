/*
 * Target updaters of the bike jobs: build the unit's image from its HEX file, stop what would
 * talk over the unit's update, make up to three attempts one second apart, and restart what
 * was stopped whatever the outcome.
 */
#include <cstdio>

#include "cloud/cloud_commands.h"
#include "links/bike_ops.h"
#include "links/link_api.h"
#include "platform/host/os/iot_os.h"
#include "update/firmware_images.h"
#include "update/ota_jobs.h"
#include "update/updaters.h"

namespace {

constexpr int kUpdateAttempts = 3;

int attempts_of(int (*update)(void)) {
    for (int i = 0; i < kUpdateAttempts; ++i) {
        if (update() == 1) return 1;
        printf("## update attempt %d failed \r\n", i + 1);
        iot_sleep(1);
    }
    return 0;
}

} // namespace

extern "C" {

int handle_ota_motor_task(int controller_type) {
    const bool hx40 = controller_type == 1;
    set_ota_mode(1);
    if (hx40)
        OnOpenHX40FirmwareButtonClick();
    else
        OnOpenControllerFirmwareButtonClick();
    printf("## prase_hex_firmware_OK \r");
    set_power_key_line(0);
    int result = attempts_of(hx40 ? Update_HX40_Firmware : Update_CV_Motor_Firmware);
    enable_display_master_mode();
    set_ota_mode(0);
    set_power_key_line(1);
    return result;
}

int handle_ota_diaplay_task(void) {
    com_uart_read_thread_destroy();
    ble_read_thread_destroy();
    ble_recv_thread_destroy();
    OnOpenDisplayFirmwareButtonClick();
    int result = attempts_of(UpdateDisplayFirmware);
    com_uart_read_thread_create();
    ble_read_thread_create();
    ble_recv_thread_create();
    return result;
}

int handle_ota_gd_task(void) {
    com_uart_read_thread_destroy();
    OnOpenGd32FirmwareButtonClick();
    int result = attempts_of(UpdateGd32Firmware);
    com_uart_read_thread_create();
    return result;
}

} // extern "C"
