/*
 * Autosleep with the USB wake-lock check: when the USB driver holds a wake lock but no USB
 * host is connected, the gadget's dusb switch is toggled so the driver lets go, then "mem"
 * goes to /sys/power/autosleep. The check's lines go to the system log as "lp" on the device
 * and to the library's log sink on host builds (which never write the machine's log).
 */
#include "lib/zt_common_api/lpm/zt_lpm_api.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "lib/zt_common_api/zt_internal.h"
#include "platform/host/os/iot_os.h"

#ifndef IOT_HOST_BUILD
#include <syslog.h>
#endif

namespace {

/* Attribute files through the OS boundary (the library has no file helpers of its own). */
int open_mapped(const char *path, int flags) {
    char mapped[512];
    if (!iot_map_path(path, mapped, sizeof mapped) || !mapped[0])
        return -1;
    return open(mapped, flags | O_CLOEXEC, 0644);
}

bool attr_write(const char *path, const char *text) {
#ifdef IOT_HOST_BUILD
    int fd = open_mapped(path, O_WRONLY | O_TRUNC | O_CREAT);
#else
    int fd = open_mapped(path, O_WRONLY | O_TRUNC);
#endif
    if (fd < 0)
        return false;
    size_t len = strlen(text);
    bool ok = write(fd, text, len) == ssize_t(len);
    close(fd);
    return ok;
}

int attr_read(const char *path, char *buf, size_t size) {
    int fd = open_mapped(path, O_RDONLY);
    if (fd < 0)
        return -1;
    ssize_t n = read(fd, buf, size - 1);
    close(fd);
    buf[n > 0 ? n : 0] = '\0';
    return int(n);
}

void lp_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void lp_log(const char *format, ...) {
    char line[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
#ifdef IOT_HOST_BUILD
    ZT_LOG(2, "lp: %s", line);
#else
    openlog("lp", LOG_PID, LOG_USER);
    syslog(LOG_INFO, "%s", line);
    closelog();
#endif
}

/* 1 when the check ran, 0 after logging why not. */
int drop_usb_wake_lock() {
    lp_log("%s:check usb_lock in\n\n", __func__);
    FILE *p = iot_popen("cat /sys/kernel/debug/wakeup_sources | grep msm_otg  | awk '{print($6)}'", "r");
    if (!p) {
        lp_log("%s:popen wakeup_sources error\n\n", __func__);
        return 0;
    }
    char line[64] = {0}, word[32] = {0};
    bool got = fgets(line, sizeof line, p) != nullptr;
    iot_pclose(p);
    if (!got || sscanf(line, "%31s", word) != 1) {
        lp_log("%s:sscanf error\n\n", __func__);
        return 0;
    }
    if (strcmp(word, "1") == 0)
        return 1;
    lp_log("%s:check usb_sta start\n\n", __func__);
    char online[8];
    if (attr_read("/sys/devices/78d9000.usb/power_supply/usb/online", online, sizeof online) < 1) {
        lp_log("%s:read /sys/devices/78d9000.usb/power_supply/usb/online error\n\n", __func__);
        return 0;
    }
    if (online[0] == '0') {
        iot_system("echo 1 > /sys/devices/virtual/android_usb/android0/dusb");
        iot_system("echo 0 > /sys/devices/virtual/android_usb/android0/dusb");
        lp_log("%s:suspend usb lock.\n", __func__);
    }
    return 1;
}

} // namespace

extern "C" int ZT_Autosleep_Enable(void) {
    if (!drop_usb_wake_lock())
        lp_log("%s:check usb no lock !\n\n", __func__);
    if (!attr_write("/sys/power/autosleep", "mem")) {
        ZT_LOG(0, "Failed to write '%s' to sysfs node '/sys/power/autosleep'!\n", "mem");
        return -1;
    }
    return 0;
}
