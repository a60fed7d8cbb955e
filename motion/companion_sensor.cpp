/*
 * Companion forwarders to the inertial sensor. The level is the sensor's stored sensitivity
 * level; the any-motion threshold and duration are written to and read from the sensor itself.
 * Also the SensorLevel setter (core/config.h), which hands the stored level on to the sensor.
 */
#include <cstdio>

#include "core/companion.h"
#include "core/config.h"
#include "core/ini.h"
#include "motion/motion.h"

extern "C" {

int set_sensor_level(int n) {
    int r = iniSetInt(IOT_CFG_SECTION, "SensorLevel", n, 10);
    if (n <= 9)
        iot_set_measure_gsensor(n, 10, 60);
    return r;
}

int iot_set_measure_gsensor(int level, int threshold, int duration) {
    /* The sensor refuses (and logs) values outside its ranges; the level is stored anyway. */
    fw_gsensor_set_threshold(threshold);
    fw_gsensor_set_duration(duration);
    return set_mdm_measure_gsensor_para_cmd(level) == 1 ? 1 : 0;
}

int iot_get_measure_gsensor(int *level, int *threshold, int *duration) {
    int lv = 0, th = 0, du = 0;
    int ok = get_mdm_measure_gsensor_para(&lv) == 1;
    ok &= fw_gsensor_get_threshold(&th) == 1;
    ok &= fw_gsensor_get_duration(&du) == 1;
    if (level)
        *level = lv;
    if (threshold)
        *threshold = th;
    if (duration)
        *duration = du;
    return ok ? 1 : 0;
}

int iot_get_gsensor_info(gsensor_info *out) { return get_mdm_measure_gsensor_info(out) == 1 ? 1 : 0; }
int iot_get_gyroscope_info(gyroscope_info *out) { return get_mdm_gyroscope_info(out) == 1 ? 1 : 0; }
int opencpu_get_gsensor_info(gsensor_info *out) { return fw_gsensor_get_info(out); }
int opencpu_get_gyroscope_info(gyroscope_info *out) { return fw_gyroscope_get_info(out); }

int iot_set_mcu_locked(int threshold, int duration) {
    int ok = fw_gsensor_set_threshold(threshold) == 1;
    ok &= fw_gsensor_set_duration(duration) == 1;
    return ok ? 1 : 0;
}

void test_gsensor(void) {
    gsensor_info g{};
    iot_get_gsensor_info(&g);
    printf("%.5f %.5f %.5f\n", g.x, g.y, g.z);
}

void test_get_gyroscope_data(void) {
    gyroscope_info g{};
    iot_get_gyroscope_info(&g);
    printf("%.7f %.7f %.7f\n", g.x, g.y, g.z);
}

} // extern "C"
