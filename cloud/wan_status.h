/* Small readers of other subsystems' state used by the report and the online summary. */
#pragma once

#include <stdint.h>

namespace cloud {
/* True when the data call of profile 1 holds a valid IPv4 address. */
bool wan_ipv4_valid();
/* Pack voltage of the BLE chip record (bytes 0-1). */
uint16_t ble_pack_voltage();
} // namespace cloud
