/* Sensor detection and start (called once by the start-up). */
#include <cstdio>

#include "core/log.h"
#include "motion/motion.h"
#include "motion/sensor_attrs.h"

// Starts the sensors in a fixed order: detection comes first because the two checks read the
// numbers it publishes, a missing accelerometer or gyroscope returns 0 before anything is enabled,
// and otherwise the result is that of creating the handler thread after both ranges are read.
extern "C" int sensor_mdm_init(void) {
    motion::detect_devices();
    int accel = bmi160_accel_fid, gyro = bmi160_gyro_fid;
    mlog(IOT_LOG_TRACE, "%d/%s --bmi160_accel_fid:%d;bmi160_gyro_fid:%d.\n", __LINE__, __func__, accel, gyro);
    if (accel == IOT_SENSOR_FID_NONE) {
        printf("## bmi160_accel_fid == 0xff \r\n");
        return 0;
    }
    if (gyro == IOT_SENSOR_FID_NONE) {
        printf("## bmi160_gyro_fid == 0xff \r\n");
        return 0;
    }
    fw_sensor_enable();
    int range = 0;
    gsensor_get_measure_range(&range);
    printf("%d/%s  -------- nRange:%d -----\n", __LINE__, __func__, range);
    gyroscope_get_measure_range(&range);
    printf("%d/%s  -------- nRange:%d -----\n", __LINE__, __func__, range);
    return sensor_handle_thread_create();
}
