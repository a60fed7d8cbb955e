/*
 * Offline replay: reads /iot/conf/mqtt_offline.bin record by record, republishes each through
 * the device table's publish slot (50 ms apart) and deletes the file at the first short or
 * damaged record. Record: 0x5E, x, length L (0xFF: big-endian length at offset 4), x, body,
 * CRC-16/ARC over bytes 0..L-3, big-endian.
 */
#include "cloud/offline_replay.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "cloud/mqtt_session.h"
#include "cloud/wire.h"
#include "core/device_table.h"
#include "core/log.h"
#include "core/utils.h"
#include "platform/host/os/iot_os.h"

namespace {
constexpr const char *kOfflinePath = "/iot/conf/mqtt_offline.bin";
constexpr uint8_t kStartByte = 0x5E;
constexpr uint32_t kReplayPauseMs = 50;
std::atomic<int> m_submit_offline{0};
} // namespace

namespace cloud {

OfflineRecord parse_offline_record(const uint8_t *buf, size_t avail, size_t *len) {
    if (avail < 3)
        return OfflineRecord::kShort;
    if (buf[0] != kStartByte)
        return OfflineRecord::kBadStart;
    size_t total = buf[2];
    if (buf[2] == 0xFF) {
        if (avail < 6)
            return OfflineRecord::kShort;
        total = get_be16(buf, 4);
    }
    if (total < kOfflineMinRecord || total > kOfflineBuffer)
        return OfflineRecord::kBadLength;
    if (avail < total)
        return OfflineRecord::kShort;
    uint16_t crc = uint16_t((buf[total - 2] << 8) | buf[total - 1]);
    if (crc16_IBM(buf, uint32_t(total - 2)) != crc)
        return OfflineRecord::kBadCrc;
    *len = total;
    return OfflineRecord::kOk;
}

} // namespace cloud

extern "C" int check_offline_mqtt_data(void) {
    std::string path = iot_path(kOfflinePath);
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    m_submit_offline = 1;
    int replayed = 0;
    uint8_t buf[cloud::kOfflineBuffer];
    size_t have = 0;
    for (;;) {
        have += fread(buf + have, 1, sizeof buf - have, f);
        size_t len = 0;
        cloud::OfflineRecord r = cloud::parse_offline_record(buf, have, &len);
        if (r != cloud::OfflineRecord::kOk) {
            if (have != 0 && r != cloud::OfflineRecord::kShort)
                mlog(IOT_LOG_ERROR, "%d/%s damaged record (%d) after %d records, replay ends\n", __LINE__, __func__,
                     int(r), replayed);
            break;
        }
        dev_mqtt_pub(buf, int(len));
        ++replayed;
        memmove(buf, buf + len, have - len);
        have -= len;
        iot_sleep_ms(kReplayPauseMs);
    }
    fclose(f);
    remove(path.c_str());
    m_submit_offline = 0;
    return replayed;
}
