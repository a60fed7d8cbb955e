/* Wake-lock, autosleep and USB gadget files of the kernel. */
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/sysfs_attr.h"
#include "power/power.h"

namespace {

constexpr size_t kWakeLockWrite = 24; /* bytes written: the text and zero padding */
constexpr const char *kWakeLock = "/sys/power/wake_lock";
constexpr const char *kWakeUnlock = "/sys/power/wake_unlock";
constexpr const char *kAutosleep = "/sys/power/autosleep";

/* Formats into a zeroed buffer bounded by `bound` and writes 24 bytes of it: 1, 0 when the
 * write failed, -1 when the file could not be opened. */
int write_wake_file(const char *path, const char *text, size_t bound) {
    char buf[kWakeLockWrite + 1];
    memset(buf, 0, sizeof buf);
    if (bound > kWakeLockWrite)
        bound = kWakeLockWrite;
    snprintf(buf, bound, "%s", text);
    return iot_attr_write_status(path, buf, kWakeLockWrite);
}

// A negative length becomes 0 instead of wrapping to a huge size_t.
size_t bound_of(int len) { return len > 0 ? size_t(len) : 0; }

/* The autosleep file takes exactly "mem" or "off". */
int write_autosleep(const char *mode) {
    int r = iot_attr_write_status(kAutosleep, mode, 3);
    if (r < 0)
        mlog(IOT_LOG_ERROR, "open sysfs node '/sys/power/autosleep' error!");
    else if (r == 0)
        mlog(IOT_LOG_ERROR, "Failed to write '%s' to sysfs node '/sys/power/autosleep'!", mode);
    return r == 1 ? 1 : 0;
}

} // namespace

extern "C" {

int Zt_wakelock_create(const char *name, int len) {
    if (!name)
        return 0;
    char text[64];
    snprintf(text, sizeof text, "%s 1000", name); /* registers the wake source only */
    int r = write_wake_file(kWakeLock, text, bound_of(len) + 5);
    if (r < 0)
        mlog(IOT_LOG_ERROR, "open sysfs node '/sys/power/wake_lock' error!");
    else if (r == 0)
        mlog(IOT_LOG_ERROR, "Failed to write '%s' to sysfs node '/sys/power/wake_lock'!", text);
    return r == 1 ? 1 : 0;
}

int Zt_wakelock_lock(const char *name, int len) {
    int r = name ? write_wake_file(kWakeLock, name, bound_of(len)) : 0;
    if (r < 0)
        mlog(IOT_LOG_ERROR, "open sysfs node %s error!\n", kWakeLock);
    else if (r == 0)
        mlog(IOT_LOG_ERROR, "Failed to write '%s' to sysfs node '%s'!", name ? name : "", kWakeLock);
    return r == 1 ? 1 : 0;
}

int Zt_wakelock_unlock(const char *name, int len) {
    int r = name ? write_wake_file(kWakeUnlock, name, bound_of(len)) : 0;
    if (r < 0)
        mlog(IOT_LOG_ERROR, "open sysfs node %s error!", kWakeUnlock);
    else if (r == 0)
        mlog(IOT_LOG_ERROR, "Failed to write '%s' to sysfs node '/sys/power/wake_unlock'!", name ? name : "");
    return r == 1 ? 1 : 0;
}

int Zt_autosleep_enable(void) { return write_autosleep("mem"); }

int Zt_autosleep_disable(void) { return write_autosleep("off"); }

void disable_usb(void) {
    printf("\n\n\n\n\n%d/%s >>>>>>>>>>>--- ENTRY -------------\r\n\r\n", __LINE__, __func__);
    // The two writes run in the opposite order to enable_usb, so dusb is cleared while the gadget
    // is still enabled.
    iot_attr_write_text("/sys/devices/virtual/android_usb/android0/dusb", "0");
    iot_attr_write_text("/sys/devices/virtual/android_usb/android0/enable", "0");
}

void enable_usb(void) {
    printf("\n\n\n\n\n%d/%s >>>>>>>>>>>--- ENTRY -------------\r\n\r\n", __LINE__, __func__);
    iot_attr_write_text("/sys/devices/virtual/android_usb/android0/enable", "1");
    iot_attr_write_text("/sys/devices/virtual/android_usb/android0/dusb", "1");
}

} // extern "C"
