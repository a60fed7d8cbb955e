/* Low-power manager: it does nothing until the power subsystem lands. The backup-battery
 * record the launcher writes exists, and the battery check reads it. */
#include "power/power.h"

uint8_t mBakBatInfo[IOT_BAKBAT_INFO_LEN] = {0}; /* C linkage from power.h */

extern "C" {
void init_lpm(void) {}
int get_lpm_status(void) { return 3; }
int iot_check_main_battery_mode(void) {
    bool valid = (mBakBatInfo[0] | mBakBatInfo[1]) != 0;
    return valid && mBakBatInfo[3] == 1 ? 0 : 1;
}
void rp200_timer(void) {}
void mcu_force_disable_sleeping(void) {}
}
