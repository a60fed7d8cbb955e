/*
 * The sensor's sysfs attributes: file names, the device numbers found at start-up and small
 * read/write helpers that log failures the same way for every attribute.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/sysfs_attr.h"

namespace motion {

enum class Device { Accel, Gyro, Driver };

/* Path of an attribute of the accelerometer, the gyroscope or the driver (codec_power). */
bool attr_path(Device dev, const char *attr, char *out, size_t size);
/* Name file of input device n. */
bool name_path(int n, char *out, size_t size);

/* Writes the decimal value; 1, or 0 after "set_file_buf [fid][value] failed". */
int write_attr(Device dev, const char *attr, int value);
/* Reads the attribute's text (terminated) into buf: the length, or -1 after
 * "get_file_buf [fid] failed". */
int read_attr(Device dev, const char *attr, char *buf, size_t size);
/* The same through a file kept open (the readings, read on every pass of the motion loop). */
int read_attr_kept(Device dev, const char *attr, IotKeptAttr &file, char *buf, size_t size);
/* Reads a decimal attribute: 1 with the value, 0 on failure. */
int read_attr_number(Device dev, const char *attr, int *out);

/* Scales for a range index (values outside the table take index 0). */
float accel_scale_for(int range);
float gyro_scale_for(int range);
void set_accel_scale(float counts_per_g);
void set_gyro_scale(float counts_per_rad_s);

/* Searches input devices 0-3 for the sensor names and sets the device numbers. */
void detect_devices();

} // namespace motion
