/* Inertial sensor, GPIO set-up and motion alarms: they do nothing until the motion subsystem
 * lands (no sensor found, no reading, no indication). */
#include "motion/motion.h"

#include <cstring>

extern "C" {
int sensor_mdm_init(void) { return 0; }
int init_lte_gpio(void) { return 0; }
int init_lna_gpio(void) { return 0; }
int init_can_gpio(void) { return 0; }

int fw_gsensor_get_info(gsensor_info *) { return 0; }
int get_mdm_measure_gsensor_info(gsensor_info *out) {
    if (out)
        memset(out, 0, sizeof *out);
    return 0;
}
int fw_gyroscope_get_info(gyroscope_info *) { return 0; }
int get_mdm_gyroscope_info(gyroscope_info *) { return 0; }
int set_mdm_measure_gsensor_para_cmd(int) { return 0; }
int get_mdm_measure_gsensor_para(int *) { return 0; }

int get_alarm_info_t(uint8_t *out) {
    if (out)
        *out = 0;
    return 0;
}
void clear_alarm_info_t(void) {}
uint8_t get_ebike_move_status(void) { return 0; }
void set_ebike_move_status(uint8_t) {}

void post_move_alarm_msg(void) {}
void post_move_alarm_stop_msg(void) {}
void post_fall_alarm_msg(void) {}
void post_fall_alarm_normal_msg(void) {}
}
