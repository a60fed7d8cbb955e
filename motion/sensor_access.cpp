/* The sensor functions over the attribute files (see motion/motion.h for the results). */
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "motion/motion.h"
#include "motion/reading_parse.h"
#include "motion/sensor_attrs.h"

using motion::Device;

namespace {

/* An argument outside [lo, hi]: logged, -1. */
bool out_of_range(int v, int lo, int hi, const char *fn) {
    // Both bounds are accepted. True means refused, and the setters turn that into -1 before
    // anything is written.
    if (v >= lo && v <= hi)
        return false;
    mlog(IOT_LOG_TRACE, "%d/%s failed.\n", __LINE__, fn);
    return true;
}

/* The two reading files, kept open: the motion loop reads both ten times a second. */
IotKeptAttr &g_acc_value = *new IotKeptAttr;
IotKeptAttr &g_gyro_value = *new IotKeptAttr;

/* Reads a reading attribute: 1 with three counts, 0 for a missing, short or malformed text. */
int read_counts(Device dev, const char *attr, IotKeptAttr &file, int32_t counts[3]) {
    char text[96];
    int n = motion::read_attr_kept(dev, attr, file, text, sizeof text);
    if (n < 2) {
        printf("## rtn < 2 \r\n");
        return 0;
    }
    if (motion::parse_reading(text, size_t(n), counts) != 3) {
        printf("## rtn != 3 \r\n");
        return 0;
    }
    return 1;
}

int get_number(Device dev, const char *attr, int *out) {
    if (!out)
        return 0;
    return motion::read_attr_number(dev, attr, out);
}

// Held in process memory only: 0 until set_mdm_measure_gsensor_para_cmd stores a level, and not
// written to the sensor.
std::atomic<int> g_gsensor_level{0};

} // namespace

extern "C" {

int fw_sensor_enable(void) {
    // Results are gathered with &=, so a failed write does not skip the remaining ones but still
    // shows in the return value.
    int ok = 1;
    // Passing through 0 makes the last write a change from off to on, even when the device was
    // already enabled.
    for (int v : {1, 0, 1})
        ok &= motion::write_attr(Device::Accel, "enable", v);
    for (int v : {1, 0, 1})
        ok &= motion::write_attr(Device::Gyro, "gyro_enable", v);
    ok &= motion::write_attr(Device::Driver, "codec_power", 1);
    return ok;
}

int fw_sensor_disable(void) {
    int ok = motion::write_attr(Device::Accel, "enable", 0);
    ok &= motion::write_attr(Device::Gyro, "gyro_enable", 0);
    ok &= motion::write_attr(Device::Driver, "codec_power", 0);
    return ok;
}

int fw_gsensor_get_info(gsensor_info *out) {
    int32_t c[3];
    if (!out || !read_counts(Device::Accel, "acc_value", g_acc_value, c))
        return 0;
    float scale = get_gsensor_acc_value();
    out->x = float(c[0]) / scale;
    out->y = float(c[1]) / scale;
    out->z = float(c[2]) / scale;
    return 1;
}

int get_mdm_measure_gsensor_info(gsensor_info *out) {
    if (!out)
        return 0;
    if (fw_gsensor_get_info(out) == 1)
        return 1;
    printf("## get gsensor failed \r\n");
    // Clears the whole record, w included, so a caller that ignores the result sees zeros rather
    // than an old reading.
    memset(out, 0, sizeof *out);
    return 0;
}

int fw_gyroscope_get_info(gyroscope_info *out) {
    int32_t c[3];
    if (!out || !read_counts(Device::Gyro, "gyro_value", g_gyro_value, c))
        return 0;
    float scale = get_gsensor_gyro_value();
    out->x = float(c[0]) / scale;
    out->y = float(c[1]) / scale;
    out->z = float(c[2]) / scale;
    return 1;
}

int get_mdm_gyroscope_info(gyroscope_info *out) { return fw_gyroscope_get_info(out); }

int gsensor_get_measure_range(int *out) {
    if (!get_number(Device::Accel, "acc_range", out))
        return 0;
    // Reading the range also refreshes the scale, so later readings are converted for the range
    // the sensor reports. Dereferencing out is fine here because get_number has already refused
    // null.
    motion::set_accel_scale(motion::accel_scale_for(*out));
    return 1;
}

int gyroscope_get_measure_range(int *out) {
    if (!get_number(Device::Gyro, "gyro_range", out))
        return 0;
    motion::set_gyro_scale(motion::gyro_scale_for(*out));
    return 1;
}

int fw_gsensor_set_measure_range(int range) {
    if (out_of_range(range, 0, 3, __func__))
        return -1;
    // The scale changes only after the write succeeds; otherwise readings would be divided for a
    // range the sensor did not take.
    if (!motion::write_attr(Device::Accel, "acc_range", range))
        return 0;
    motion::set_accel_scale(motion::accel_scale_for(range));
    return 1;
}

int fw_gyroscope_set_measure_range(int range) {
    if (out_of_range(range, 0, 4, __func__))
        return -1;
    if (!motion::write_attr(Device::Gyro, "gyro_range", range))
        return 0;
    motion::set_gyro_scale(motion::gyro_scale_for(range));
    return 1;
}

// The refusal value -1 counts as true in a condition, so callers must compare with 1, as
// iot_set_mcu_locked does.
int fw_gsensor_set_threshold(int threshold) {
    if (out_of_range(threshold, 1, 255, __func__))
        return -1;
    return motion::write_attr(Device::Accel, "anymot_threshold", threshold);
}

int fw_gsensor_set_duration(int duration) {
    if (out_of_range(duration, 0, 3, __func__))
        return -1;
    return motion::write_attr(Device::Accel, "anymot_duration", duration);
}

int fw_gsensor_get_threshold(int *out) { return get_number(Device::Accel, "anymot_threshold", out); }
int fw_gsensor_get_duration(int *out) { return get_number(Device::Accel, "anymot_duration", out); }

// The code goes to the attribute as given, with only its range checked; it is not a frequency in
// hertz.
int fw_gsensor_set_sampled_frequency(int odr) {
    if (out_of_range(odr, 5, 12, __func__))
        return -1;
    return motion::write_attr(Device::Accel, "acc_odr", odr);
}

int fw_gyroscope_set_sampled_frequency(int odr) {
    if (out_of_range(odr, 5, 12, __func__))
        return -1;
    return motion::write_attr(Device::Gyro, "gyro_odr", odr);
}

int fw_gsensor_get_sampled_frequency(int *out) { return get_number(Device::Accel, "acc_odr", out); }
int fw_gyroscope_get_sampled_frequency(int *out) { return get_number(Device::Gyro, "gyro_odr", out); }

int zt_gsensor_get_temp_info(double *out) {
    char text[32];
    uint32_t t;
    if (!out)
        return 0;
    int n = motion::read_attr(Device::Accel, "temperature", text, sizeof text);
    // The sign of n is tested before the conversion to size_t, and out stays untouched when the
    // text is not a hexadecimal word.
    if (n <= 0 || !motion::parse_hex_word(text, size_t(n), &t))
        return 0;
    // This word yields 0 degrees and still counts as success. Below it, 0x0100 (256) gives 256 /
    // 512.0 + 23 = 23.5; the double divisor keeps the fraction.
    if (t == 0x8000)
        *out = 0;
    else if (t > 0x8000)
        *out = t / 1024.0 - 40;
    else
        *out = t / 512.0 + 23;
    return 1;
}

// Accepts any level without a range check and returns 1, so iot_set_measure_gsensor reports 1 even
// when the threshold or duration was refused.
int set_mdm_measure_gsensor_para_cmd(int level) {
    g_gsensor_level.store(level);
    return 1;
}

int get_mdm_measure_gsensor_para(int *out) {
    if (!out)
        return 0;
    *out = g_gsensor_level.load();
    return 1;
}

} // extern "C"
