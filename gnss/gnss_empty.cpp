/* Positioning start and record: they do nothing until the positioning subsystem lands. */
#include "gnss/gnss.h"

extern "C" {
int init_gps(void) { return 0; }
int deinit_gps(void) { return 1; }
void gps_module_ctl(int) {}
int iot_get_gps_info(uint8_t *) { return 0; }
}
