/*
 * Keeps a simulated sensor's attributes as plain files under a root directory and converts an
 * attitude into the counts written there. Attribute writes pass through write_attr(), which
 * updates the two reading files in place and replaces the others by rename. create() lays down
 * directories and default values; the later writers create no directories, so it has to come
 * first. No value is cached: reads go back to the files, so whatever another process wrote there
 * is what the caller gets.
 */
#include "sim/world/mkdir_p.h"
#include "sim/sensor/sensor_files.h"

#include <cerrno>
#include <fcntl.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace {


std::string input_dir(const std::string &root, int n) {
    return root + "/sys/devices/virtual/input/input" + std::to_string(n);
}

bool is_reading(const std::string &attr) { return attr == "acc_value" || attr == "gyro_value"; }

/* A reading changes in place, as a sysfs attribute shows a new value: the file keeps its inode,
 * so a reader that keeps it open sees each new value. The text is padded with blanks to a
 * fixed width and goes out in one pwrite, so the file never shrinks under a reader. */
bool write_in_place(const std::string &path, const std::string &text) {
    // Three 32-bit numbers with two blanks take at most 35 characters, so readings written as
    // counts all come out 48 bytes long. Longer free text is written at its full length.
    constexpr size_t kWidth = 48;
    std::string padded = text;
    if (padded.size() < kWidth)
        padded.append(kWidth - padded.size(), ' ');
    // No O_TRUNC here: it would leave the file empty until the write, and a reader could catch it
    // in that state.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // The cut comes after the write and removes only what a longer earlier text left behind the
    // new one.
    bool ok = pwrite(fd, padded.data(), padded.size(), 0) == ssize_t(padded.size()) &&
              ftruncate(fd, off_t(padded.size())) == 0;
    close(fd);
    return ok;
}

bool write_attr(const std::string &dir, const std::string &attr, const std::string &text) {
    return is_reading(attr) ? write_in_place(dir + "/" + attr, text) : write_whole(dir + "/" + attr, text);
}

} // namespace

bool write_whole(const std::string &path, const std::string &text) {
    // The temporary file sits in the same directory because rename() cannot cross file systems.
    // The target gets a new inode, so a reader holding the old file open keeps the old content.
    std::string tmp = path + ".sim-tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f)
            return false;
        f << text;
        // Flushing here brings a write error to light before the rename, so a failed write leaves
        // the previous file in place.
        if (!f.flush())
            return false;
    }
    return rename(tmp.c_str(), path.c_str()) == 0;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_whole(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

SensorFiles::SensorFiles(std::string root, Layout layout) : root_(std::move(root)), layout_(std::move(layout)) {}

std::string SensorFiles::accel_dir() const { return input_dir(root_, layout_.accel_input); }
std::string SensorFiles::gyro_dir() const { return input_dir(root_, layout_.gyro_input); }

// Runs through all steps even after a failure, since &= does not short-circuit, and reports
// whether every one succeeded. Calling it again puts the listed attributes back to their defaults.
bool SensorFiles::create() const {
    bool ok = true;
    if (layout_.accel_input >= 0) {
        std::string d = accel_dir();
        ok &= mkdir_p(d);
        const std::pair<const char *, const char *> attrs[] = {
            {"enable", "0"},          {"acc_value", "0 0 16384"}, {"acc_range", "0"},
            {"acc_odr", "8"},         {"anymot_threshold", "20"}, {"anymot_duration", "1"},
            {"temperature", "0x3000"}};
        ok &= write_whole(d + "/name", layout_.accel_name + "\n");
        for (auto &a : attrs)
            ok &= write_attr(d, a.first, a.second);
    }
    if (layout_.gyro_input >= 0) {
        std::string d = gyro_dir();
        ok &= mkdir_p(d);
        ok &= write_whole(d + "/name", layout_.gyro_name + "\n");
        const std::pair<const char *, const char *> attrs[] = {
            {"gyro_enable", "0"}, {"gyro_value", "0 0 0"}, {"gyro_range", "0"}, {"gyro_odr", "8"}};
        for (auto &a : attrs)
            ok &= write_attr(d, a.first, a.second);
    }
    ok &= mkdir_p(root_ + "/sys/bus/i2c/drivers/bmi160");
    ok &= write_whole(root_ + "/sys/bus/i2c/drivers/bmi160/codec_power", "0");
    /* GPIO lines the box exports (the sandbox has them already), its LED and amplifier. */
    for (int gpio : {4, 7}) {
        std::string d = root_ + "/sys/class/gpio/gpio" + std::to_string(gpio);
        ok &= mkdir_p(d);
        // Here && does short-circuit: value is not written if direction failed.
        ok &= write_whole(d + "/direction", "in") && write_whole(d + "/value", "0");
    }
    ok &= mkdir_p(root_ + "/sys/bus/platform/drivers/mdm9607-asoc-tomtom");
    ok &= mkdir_p(root_ + "/sys/bus/platform/drivers/ledctrl");
    return ok;
}

bool SensorFiles::write_acc(int32_t x, int32_t y, int32_t z) const {
    char text[48];
    snprintf(text, sizeof text, "%d %d %d", x, y, z);
    return write_accel_attr("acc_value", text);
}

bool SensorFiles::write_gyro(int32_t x, int32_t y, int32_t z) const {
    char text[48];
    snprintf(text, sizeof text, "%d %d %d", x, y, z);
    return write_gyro_attr("gyro_value", text);
}

bool SensorFiles::write_accel_attr(const std::string &attr, const std::string &text) const {
    return write_attr(accel_dir(), attr, text);
}
bool SensorFiles::write_gyro_attr(const std::string &attr, const std::string &text) const {
    return write_attr(gyro_dir(), attr, text);
}
std::string SensorFiles::read_accel_attr(const std::string &attr) const { return read_whole(accel_dir() + "/" + attr); }
std::string SensorFiles::read_gyro_attr(const std::string &attr) const { return read_whole(gyro_dir() + "/" + attr); }

// atoi() gives 0 for empty or non-numeric text, which makes a missing file read as range 0.
int SensorFiles::accel_range() const { return atoi(read_accel_attr("acc_range").c_str()); }

// Scales the direction (tan pitch, -tan roll, 1) to length g, so x / z and -y / z give back the
// two tangents. Pitch 45 and roll 0 give z = 0.7071 and thus {11585, 0, 11585} at 16384 counts per
// g.
std::array<int32_t, 3> counts_for_tilt(double pitch_deg, double roll_deg, double g) {
    const double rad = M_PI / 180.0;
    // The tangent has no usable value at 90 degrees, so from there on all of g goes on one axis:
    // pitch 90 gives {16384, 0, 0}, and so does 120. Pitch is tested first and wins when both
    // angles are that large.
    if (std::fabs(pitch_deg) >= 90.0)
        return {int32_t(pitch_deg > 0 ? g : -g), 0, 0};
    // The sign is opposite to the pitch case because roll is taken as -atan(y / z): roll 90 gives
    // y = -16384.
    if (std::fabs(roll_deg) >= 90.0)
        return {0, int32_t(roll_deg > 0 ? -g : g), 0};
    double tp = std::tan(pitch_deg * rad), tr = std::tan(roll_deg * rad);
    double z = 1.0 / std::sqrt(1.0 + tp * tp + tr * tr);
    return {int32_t(std::lround(tp * z * g)), int32_t(std::lround(-tr * z * g)), int32_t(std::lround(z * g))};
}

} // namespace sim
