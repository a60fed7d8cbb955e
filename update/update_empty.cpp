/* Empty forms of the update entry points whose subsystems have not landed. */
#include "update/update.h"

extern "C" {
int init_corvan_ecu(void) { return 0; }
void *rp200_recovery_handle_loop(void *) { return nullptr; }
int ota_opencpu_recovery_handle(void) { return 0; }
void iot_ota_task_handle(const char *, const uint8_t *, int) {}
int handle_opencpu_upgrade_task(int, const uint8_t *, int) { return 0; }
}
