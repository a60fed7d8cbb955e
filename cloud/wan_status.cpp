/*
 * Reduces the modem's address query and the BLE battery record to single values, keeping no state
 * between calls.
 */
#include "cloud/wan_status.h"

#include <cstring>

#include "lib/zt_common_api/zt_common_api.h"
#include "links/ble_link.h"

namespace cloud {

bool wan_ipv4_valid() {
    ZT_wwan_ip_addr_t addr;
    memset(&addr, 0, sizeof addr);
    return ZT_WWAN_GetIPAddr(1, &addr) == 0 && addr.v4_valid != 0;
}

uint16_t ble_pack_voltage() { return get_iot_battery_info().pack_voltage; }

} // namespace cloud
