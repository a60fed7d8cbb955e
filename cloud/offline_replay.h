/* Offline replay file /iot/conf/mqtt_offline.bin: framed records republished on the box's
 * own response topic (check_offline_mqtt_data in mqtt_session.h). */
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace cloud {

constexpr size_t kOfflineBuffer = 516;
constexpr size_t kOfflineMinRecord = 8;  // start, three header bytes, two length/body bytes, CRC

enum class OfflineRecord { kOk, kShort, kBadStart, kBadLength, kBadCrc };

/* Checks the record at the start of buf (avail bytes). On kOk *len is its total length. A
 * length below the header and CRC, or above the read buffer, is kBadLength. */
OfflineRecord parse_offline_record(const uint8_t *buf, size_t avail, size_t *len);

} // namespace cloud
