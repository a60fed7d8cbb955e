/*
 * Empty forms of services owned by other subsystems, so the library links while they are
 * being written. Each is weak: the owner's definition replaces it. Results are those of the
 * failed or empty case.
 */
#include <stdint.h>
#include <string.h>

#include "cellular/identity.h"
#include "cellular/lte.h"
#include "cloud/external.h"
#include "links/bike_ops.h"
#include "links/bike_state.h"

#define WEAK extern "C" __attribute__((weak))

// provided by the cellular subsystem
WEAK int get_imei(char *) { return 0; }
WEAK int get_iccid(char *) { return 0; }
WEAK int get_lte_cellinfo(int *, int *, int *, int *, int *) { return 0; }
WEAK uint8_t *get_lte_csq(uint8_t *out) { return out; }
WEAK int get_lte_data_status(void) { return 0; }
WEAK int release_lte(void) { return 1; }
WEAK void set_dial_mqtt_success(void) {}
WEAK int network_set_airplane_on(void) { return -1; }
WEAK int network_set_airplane_off(void) { return -1; }
// provided by the links subsystem (factory test)
WEAK int get_factory_mode(void) { return 0; }
WEAK void set_net_led(void) {}
// provided by the links subsystem (bike operations and state)
WEAK int get_ctrl_lock_info(const uint8_t *, uint16_t *ok) { if (ok) *ok = 0; return 0; }
WEAK int get_ctrl_light_info(const uint8_t *, uint16_t *ok) { if (ok) *ok = 0; return 0; }
WEAK int get_ctrl_ecu_info(const uint8_t *, uint16_t *ok) { if (ok) *ok = 0; return 0; }
WEAK int get_BikeOnStatus(void) { return 0; }
WEAK int get_extra_display_info_t(display_info *) { return 0; }
WEAK int get_extra_motor_info_t(mc_info *) { return 0; }
WEAK int get_extra_gd_info_t(uint8_t *) { return 0; }
WEAK int get_extra_ble_info_t(uint8_t *) { return 0; }
WEAK void bike_state_snapshot(BikeSnapshot *out) {
    if (out) {
        memset(&out->battery, 0xFF, sizeof out->battery);
        memset(&out->mc, 0xFF, sizeof out->mc);
        out->bits = 0;
    }
}
