/*
 * Companion forwarders to the inertial sensor. The sensor keeps only the level; the threshold
 * and duration of the last iot_set_measure_gsensor are kept here for the read-back.
 */
#include <atomic>
#include <cstdio>

#include "core/companion.h"
#include "motion/motion.h"

namespace {
std::atomic<int> g_threshold{0};
std::atomic<int> g_duration{0};
} // namespace

extern "C" {

int iot_set_measure_gsensor(int level, int threshold, int duration) {
    g_threshold.store(threshold);
    g_duration.store(duration);
    return set_mdm_measure_gsensor_para_cmd(level) == 1 ? 1 : 0;
}

int iot_get_measure_gsensor(int *level, int *threshold, int *duration) {
    int got = 0;
    int ret = get_mdm_measure_gsensor_para(&got);
    if (level)
        *level = got;
    if (threshold)
        *threshold = g_threshold.load();
    if (duration)
        *duration = g_duration.load();
    return ret == 1 ? 1 : 0;
}

int iot_get_gsensor_info(gsensor_info *out) { return get_mdm_measure_gsensor_info(out) == 1 ? 1 : 0; }
int iot_get_gyroscope_info(gyroscope_info *out) { return get_mdm_gyroscope_info(out) == 1 ? 1 : 0; }
int opencpu_get_gsensor_info(gsensor_info *out) { return fw_gsensor_get_info(out); }
int opencpu_get_gyroscope_info(gyroscope_info *out) { return fw_gyroscope_get_info(out); }

int iot_set_mcu_locked(int, int) { return 0; }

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
