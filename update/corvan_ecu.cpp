/* Start-up of the controller updates. The bootloader stepper (boot_stepper.cpp) keeps its
 * state per update, so no controller-update record outlives an update and there is nothing
 * left to clear at start-up. */
#include "update/update.h"

extern "C" {
int init_corvan_ecu(void) { return 1; }
}
