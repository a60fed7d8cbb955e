#include "cloud/wan_status.h"

#include "cellular/identity.h"

namespace cloud {

bool wan_ipv4_valid() { return get_lte_data_status() == 1; }

uint16_t ble_pack_voltage() { return 0; }

} // namespace cloud
