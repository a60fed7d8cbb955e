/*
 * State: the two device numbers and the two scales. They are written at start-up (and the
 * scales when a range is set) and read by the motion loop and the companion readers, so they
 * are atomics.
 */
#include "motion/sensor_attrs.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/sysfs_attr.h"
#include "motion/motion.h"
#include "motion/reading_parse.h"

// Finds which virtual input devices are the accelerometer and the gyroscope, and turns a device
// and an attribute name into a sysfs path for text reads and writes. detect_devices() publishes
// the two numbers and attr_path() picks them up through fid_of(), so access to either sensor's
// attributes needs detection to have run first. The scales do not depend on that: the _for
// functions only compute a value, which must be stored with a set call before the C getters return
// it.
uint8_t bmi160_accel_fid = IOT_SENSOR_FID_NONE;
uint8_t bmi160_gyro_fid = IOT_SENSOR_FID_NONE;

namespace motion {
namespace {

std::atomic<uint8_t> g_accel_fid{IOT_SENSOR_FID_NONE};
std::atomic<uint8_t> g_gyro_fid{IOT_SENSOR_FID_NONE};
std::atomic<float> g_acc_scale{16384.0f};
std::atomic<float> g_gyro_scale{938.7618f};

// The device number follows without a slash: number 2 and attribute "name" give
// /sys/devices/virtual/input/input2/name.
constexpr const char *kInputDir = "/sys/devices/virtual/input/input";
constexpr const char *kDriverDir = "/sys/bus/i2c/drivers/bmi160/";

int fid_of(Device dev) {
    // Driver paths carry no number, so the 0 only shows up in log lines.
    return dev == Device::Accel ? g_accel_fid.load() : dev == Device::Gyro ? g_gyro_fid.load() : 0;
}

void publish_fids(uint8_t accel, uint8_t gyro) {
    g_accel_fid.store(accel);
    g_gyro_fid.store(gyro);
    /* The exported copies, for C callers that read them after start-up. */
    __atomic_store_n(&bmi160_accel_fid, accel, __ATOMIC_RELAXED);
    __atomic_store_n(&bmi160_gyro_fid, gyro, __ATOMIC_RELAXED);
}

/* Gyroscope sensitivity (counts per degree per second) by range index. */
constexpr float kGyroSensitivity[] = {16.384f, 32.768f, 65.536f, 131.072f, 262.144f};
constexpr float kAccelScale[] = {16384.0f, 8192.0f, 4096.0f, 2048.0f};

} // namespace

bool attr_path(Device dev, const char *attr, char *out, size_t size) {
    int n = dev == Device::Driver ? snprintf(out, size, "%s%s", kDriverDir, attr)
                                  : snprintf(out, size, "%s%d/%s", kInputDir, fid_of(dev), attr);
    // snprintf returns the length it needed, so a result equal to size already means a cut path,
    // which is refused.
    return n > 0 && size_t(n) < size;
}

bool name_path(int n, char *out, size_t size) {
    int w = snprintf(out, size, "%s%d/name", kInputDir, n);
    return w > 0 && size_t(w) < size;
}

int write_attr(Device dev, const char *attr, int value) {
    char path[128], text[16];
    snprintf(text, sizeof text, "%d", value);
    if (attr_path(dev, attr, path, sizeof path) && iot_attr_write_text(path, text))
        return 1;
    mlog(IOT_LOG_TRACE, "%d/%s set_file_buf [%d][%s] failed.\n", __LINE__, attr, fid_of(dev), text);
    return 0;
}

int read_attr(Device dev, const char *attr, char *buf, size_t size) {
    char path[128];
    int n = attr_path(dev, attr, path, sizeof path) ? iot_attr_read(path, buf, size) : -1;
    if (n < 0)
        mlog(IOT_LOG_TRACE, "%d/%s get_file_buf [%d] failed.\n", __LINE__, attr, fid_of(dev));
    return n;
}

int read_attr_kept(Device dev, const char *attr, IotKeptAttr &file, char *buf, size_t size) {
    char path[128];
    int n = attr_path(dev, attr, path, sizeof path) ? file.read(path, buf, size) : -1;
    if (n < 0)
        mlog(IOT_LOG_TRACE, "%d/%s get_file_buf [%d] failed.\n", __LINE__, attr, fid_of(dev));
    return n;
}

int read_attr_number(Device dev, const char *attr, int *out) {
    char text[32];
    int n = read_attr(dev, attr, text, sizeof text);
    int32_t v;
    // Covers a failed read, an empty attribute and text that is no number; *out keeps its old
    // value in all three.
    if (n <= 0 || !parse_decimal(text, size_t(n), &v))
        return 0;
    *out = v;
    return 1;
}

float accel_scale_for(int range) { return range >= 1 && range <= 3 ? kAccelScale[range] : kAccelScale[0]; }

float gyro_scale_for(int range) {
    float sensitivity = range >= 1 && range <= 4 ? kGyroSensitivity[range] : kGyroSensitivity[0];
    /* counts per degree per second -> counts per rad/s, as the sensor's driver documents it */
    float per_turn = sensitivity * 360.0f;
    // Range 0 gives 16.384 * 360 = 5898.24, divided by 6.283 about 938.76, which is the start
    // value of g_gyro_scale.
    return float(double(per_turn) / 6.283);
}

void set_accel_scale(float v) { g_acc_scale.store(v); }
void set_gyro_scale(float v) { g_gyro_scale.store(v); }

void detect_devices() {
    uint8_t accel = IOT_SENSOR_FID_NONE, gyro = IOT_SENSOR_FID_NONE;
    // Drops earlier numbers first, so they are not used for attribute paths while the search runs.
    publish_fids(accel, gyro);
    for (int n = 0; n <= 3; ++n) {
        char path[96], name[64];
        if (!name_path(n, path, sizeof path) || iot_attr_read(path, name, sizeof name) < 1) {
            printf("## get_file_buf < 1 \r\n");
            continue;
        }
        // A substring match, so a newline after the name does no harm. If two devices match the
        // same sensor, the higher number wins.
        if (strstr(name, "icm42607_accel") || strstr(name, "mi220_accel"))
            accel = uint8_t(n);
        else if (strstr(name, "icm42607_gyro") || strstr(name, "mi220_gyro"))
            gyro = uint8_t(n);
    }
    publish_fids(accel, gyro);
}

} // namespace motion

extern "C" {
float get_gsensor_acc_value(void) { return motion::g_acc_scale.load(); }
float get_gsensor_gyro_value(void) { return motion::g_gyro_scale.load(); }
}
