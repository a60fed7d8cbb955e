/*
 * The companion interface: version texts, the launcher's callback pair, the power-on/off
 * reasons and the delayed reboot. The forwarders to the subsystems live with them: power
 * items in gnss/power_items.cpp, the inertial sensor in motion/companion_sensor.cpp.
 *
 * State: the callback pair (two atomics; init_cb may run while the BLE worker or the motion
 * alarms call out through it).
 */
#include "core/companion.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/launcher_iface.h"
#include "core/thread.h"
#include "core/version.h"
#include "platform/host/os/iot_os.h"

namespace {
std::atomic<iot_bt_msg_cb> g_bt_msg{nullptr};
std::atomic<iot_event_cb> g_event{nullptr};

constexpr char kOnReason[] = "/sys/bus/spmi/drivers/qcom,qpnp-power-on/on_reason";
constexpr char kOffReason[] = "/sys/bus/spmi/drivers/qcom,qpnp-power-on/off_reason";

/* Up to 8 characters of a reason file as a decimal number; 0 when empty, -1 when missing. */
int read_reason(const char *device_path) {
    std::string path = iot_path(device_path);
    FILE *f = fopen(path.c_str(), "r");
    if (!f)
        return -1;
    char text[9] = {0};
    size_t n = fread(text, 1, 8, f);
    fclose(f);
    if (n == 0)
        return 0;
    return atoi(text);
}

void *reboot_thread(void *) {
    iot_sleep(2);
    iot_platform_sync();
    iot_platform_reboot();
    return nullptr;
}
} // namespace

extern "C" {

int iot_get_ver(int type, char *out) {
    if (type < 1 || type > 9)
        return 0;
    if (!out)
        return 1;
    switch (type) {
    case 1: strcpy(out, IOT_CORVAN_VERSION); break;
    case 2: break;
    case 3: strcpy(out, IOT_SDK_VERSION); break;
    case 4:
    case 5: memcpy(out, "NA", 2); break;
    case 6: strcpy(out, IOT_MAIN_VERSION); break;
    default: strcpy(out, "NA"); break;
    }
    return 1;
}

int init_cb(const void *pair) {
    const iot_cb_pair *p = static_cast<const iot_cb_pair *>(pair);
    g_bt_msg.store(p ? p->bt_msg : nullptr);
    g_event.store(p ? p->event : nullptr);
    return 1;
}

void cb_bt_msg(const void *msg, int len) {
    iot_bt_msg_cb fn = g_bt_msg.load();
    if (msg && fn)
        fn(msg, len);
}

void cb_event_msg(const char *source, const char *event) {
    iot_event_cb fn = g_event.load();
    if (source && event && fn)
        fn(source, event);
}

int check_on_reson(void) { return read_reason(kOnReason); }
int check_off_reson(void) { return read_reason(kOffReason); }

void reboot_sys(void) { Thread_start(reboot_thread, nullptr); }

int go_test(int x) { return x; }
int gotest(void) { return 0; }

} // extern "C"
