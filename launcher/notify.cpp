/*
 * What the launcher offers the library: the two moving-lock notifications (exported from the
 * executable; the library finds them with dlsym at call time) and the init_cb callbacks,
 * which log BT messages and events.
 */
#include "launcher/notify.h"

#include <cstdio>

#include "core/launcher_iface.h"
#include "launcher/launcher_log.h"

extern "C" {
__attribute__((visibility("default"))) void iot_launcher_moving_lock(int value) {
    launcher::logf("moving-lock notification (%d)", value);
}
__attribute__((visibility("default"))) void iot_launcher_moving_unlock(int value) {
    launcher::logf("moving-unlock notification (%d)", value);
}
}

namespace launcher {
namespace {
void on_bt_msg(const void *msg, int len) {
    char hex[3 * 48 + 1] = {0};
    const unsigned char *p = static_cast<const unsigned char *>(msg);
    int shown = len < 48 ? (len < 0 ? 0 : len) : 48;
    for (int i = 0; i < shown; ++i)
        snprintf(hex + 3 * i, 4, "%02x ", p[i]);
    logf("bt message (%d bytes): %s", len, hex);
}
void on_event(const char *source, const char *event) { logf("event %s: %s", source, event); }

const iot_cb_pair kCallbacks = {on_bt_msg, on_event};
} // namespace

const void *callback_pair() { return &kCallbacks; }

} // namespace launcher
