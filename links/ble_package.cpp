/* The "AT>" package: the only form in which frames for the phone app go down to the BLE chip. */
#include <cstring>

#include "core/device_table.h"
#include "core/log.h"
#include "links/ble_link.h"

extern "C" int post_BlePackageProtocol(const uint8_t *frame, int len) {
    if (!frame || len <= 0 || len > BLE_PACKAGE_MAX_FRAME) {
        dmsg("%d/%s frame of %d bytes does not fit an AT> package (at most %d): not sent\n", __LINE__, __func__, len,
             BLE_PACKAGE_MAX_FRAME);
        return -1;
    }
    uint8_t out[BLE_PACKAGE_MAX_FRAME + BLE_PACKAGE_OVERHEAD];
    out[0] = 'A';
    out[1] = 'T';
    out[2] = '>';
    out[3] = 0x00;
    out[4] = 0x05;
    out[5] = uint8_t(len);
    std::memcpy(out + 6, frame, size_t(len));
    out[6 + len] = 0x0D;
    out[7 + len] = 0x0A;
    dev_send_to_bluetooth(out, len + BLE_PACKAGE_OVERHEAD);
    return 0;
}
