/*
 * The MCU watchdog: caret frames to the BLE/MCU microcontroller, which restarts the box when
 * no ping arrives within 60 s while it is enabled. The service pings at enable time and when
 * the launcher calls rp200_timer. State: mPing_enable (atomic; the cycle, the wake handlers
 * and the launcher's thread all switch it).
 */
#include <atomic>

#include "core/log.h"
#include "links/caret_frame.h"
#include "links/link_api.h"
#include "platform/host/os/iot_os.h"
#include "power/power.h"

namespace {

/* Watchdog sub-commands and their values. */
enum : uint8_t { kSetTimeout = 0xA0, kEnable = 0xB1, kDisable = 0xB0, kPing = 0xFF };
constexpr uint16_t kTimeoutS = 60;

std::atomic<int> g_ping_enable{1};

int send_watchdog(uint8_t sub, uint16_t value) {
    const uint8_t params[3] = {sub, uint8_t(value >> 8), uint8_t(value)};
    uint8_t frame[16];
    int n = caret_frame_build(frame, sizeof frame, CARET_CMD_WATCHDOG, params, sizeof params);
    if (n > 0)
        write_data_to_mcu(frame, n);
    return 1;
}

} // namespace

extern "C" {

int ping_timer(void) { return send_watchdog(kPing, kTimeoutS); }
int ping_set_timeout(void) { return send_watchdog(kSetTimeout, kTimeoutS); }
int ping_enable(void) { return send_watchdog(kEnable, kTimeoutS); }
int ping_disable(void) { return send_watchdog(kDisable, 1); }
int get_ping_status(void) { return g_ping_enable.load(); }

int mcu_ping_init(void) {
    ping_set_timeout();
    iot_sleep_ms(500);
    ping_enable();
    g_ping_enable.store(1);
    zenta_log(IOT_LOG_TRACE, "%d/%s MCU WATCHDOG Enable\n", __LINE__, __func__);
    return 1;
}

int iot_ctl_mcu_watchdog(int on) {
    if (on) {
        mcu_ping_init();
        iot_sleep_ms(100);
        ping_timer();
        iot_sleep_ms(100);
        ping_timer();
    } else {
        g_ping_enable.store(0);
        ping_disable();
        zenta_log(IOT_LOG_TRACE, "%d/%s MCU WATCHDOG Disable\n", __LINE__, __func__);
    }
    return 1;
}

void rp200_timer(void) {
    if (g_ping_enable.load() == 1)
        ping_timer();
}

} // extern "C"
