/*
 * The inertial sensor's sysfs tree in a sandbox root, as its kernel driver would present it:
 * two input devices (accelerometer and gyroscope) with their attribute files, the driver's
 * codec_power switch, and the GPIO lines and LED/amplifier files the box sets up at start.
 *
 * Readings are written whole (temporary file and rename), so the box never reads half a line.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sim {

class SensorFiles {
public:
    struct Layout {
        int accel_input = 0; /* input device numbers; -1 leaves the device out */
        int gyro_input = 1;
        std::string accel_name = "icm42607_accel";
        std::string gyro_name = "icm42607_gyro";
    };

    explicit SensorFiles(std::string root) : SensorFiles(std::move(root), Layout{}) {}
    SensorFiles(std::string root, Layout layout);

    /* Creates the tree (never removes it; it belongs to the sandbox). */
    bool create() const;

    /* Raw counts into acc_value / gyro_value. */
    bool write_acc(int32_t x, int32_t y, int32_t z) const;
    bool write_gyro(int32_t x, int32_t y, int32_t z) const;
    /* Any text into an attribute of the accelerometer ("acc_value", "temperature", ...). */
    bool write_accel_attr(const std::string &attr, const std::string &text) const;
    bool write_gyro_attr(const std::string &attr, const std::string &text) const;
    std::string read_accel_attr(const std::string &attr) const;
    std::string read_gyro_attr(const std::string &attr) const;
    /* Accelerometer range index as the box last left it (0 when unreadable). */
    int accel_range() const;

    std::string accel_dir() const;
    std::string gyro_dir() const;
    const std::string &root() const { return root_; }

private:
    std::string root_;
    Layout layout_;
};

/* Accelerometer counts (range 0, 16384 per g) for a pitch and roll in degrees, as the box
 * computes them back: pitch = atan(x / z), roll = -atan(y / z). */
std::array<int32_t, 3> counts_for_tilt(double pitch_deg, double roll_deg, double counts_per_g = 16384.0);
/* Gyroscope counts per degree per second (range 0). */
constexpr double kGyroCountsPerDps = 16.384;

/* Writes a file whole: temporary file beside it, then rename. */
bool write_whole(const std::string &path, const std::string &text);
std::string read_whole(const std::string &path);

} // namespace sim
