/*
 * One-time GPIO set-up of the box: audio amplifier mode and GNSS LED, the GNSS low-noise
 * amplifier (GPIO 4) and the CAN transceiver (GPIO 7). State: the amplifier's last value.
 */
#include <atomic>
#include <cstdio>

#include "core/sysfs_attr.h"
#include "motion/motion.h"

namespace {

constexpr int kLnaGpio = 4;
constexpr int kCanGpio = 7;
std::atomic<int> g_lna_status{0};

int write_text(const char *path, const char *text) { return iot_attr_write_text(path, text); }

int gpio_write(int gpio, const char *attr, const char *text) {
    char path[64];
    snprintf(path, sizeof path, "/sys/class/gpio/gpio%d/%s", gpio, attr);
    return write_text(path, text);
}

/* Export the line and make it an output. */
int gpio_export_output(int gpio) {
    char number[8];
    snprintf(number, sizeof number, "%d", gpio);
    int ok = write_text("/sys/class/gpio/export", number);
    return gpio_write(gpio, "direction", "out") & ok;
}

int set_lna(int on) {
    g_lna_status.store(on);
    return gpio_write(kLnaGpio, "value", on ? "1" : "0");
}

} // namespace

extern "C" {

int init_lte_gpio(void) {
    int ok = write_text("/sys/bus/platform/drivers/mdm9607-asoc-tomtom/audio_pa_mode", "4");
    return write_text("/sys/bus/platform/drivers/ledctrl/gps_led", "1") & ok;
}

int init_lna_gpio(void) {
    int ok = gpio_export_output(kLnaGpio);
    return fw_lna_enable() & ok;
}

int init_can_gpio(void) {
    int ok = gpio_export_output(kCanGpio);
    return gpio_write(kCanGpio, "value", "1") & ok;
}

int fw_lna_enable(void) { return set_lna(1); }
int fw_lna_disable(void) { return set_lna(0); }
int get_lna_status(void) { return g_lna_status.load(); }

} // extern "C"
