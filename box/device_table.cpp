/*
 * The library's own device service table: every slot names the subsystem function that
 * serves it. call_iotmain registers it (core/device_table.h holds the mechanism).
 */
#include "box/device_table.h"

#include "box/entry.h"
#include "cloud/mqtt_session.h"
#include "core/companion.h"
#include "links/link_api.h"

extern "C" {

const dev_opencpu_ops dev_opencpu = {
    opencpu_init,
    opencpu_deinit,
    opencpu_mqtt_connect,
    opencpu_mqtt_disconnect,
    opencpu_mqtt_pub,
    opencpu_mqtt_post,
    opencpu_mqtt_recv_register,
    write_data_to_bluetooth,
    write_data_to_GD,
    write_data_to_ecu,
    opencpu_bluetooth_recv_register,
    opencpu_GD32_recv_register,
    opencpu_ECU_recv_register,
    opencpu_get_gsensor_info,
    opencpu_get_gyroscope_info,
};

int opencpu_init(void) {
    all_init();
    return 0;
}

int opencpu_deinit(void) { return 0; }

} // extern "C"
