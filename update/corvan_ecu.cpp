/* Start-up of the updates. The bootloader stepper (boot_stepper.cpp) keeps its state per
 * update, so no controller-update record outlives an update; what a download killed half-way
 * left beside the library slots (about the size of a library in the box's flash) is removed. */
#include "update/lib_slot.h"
#include "update/update.h"

extern "C" {
int init_corvan_ecu(void) {
    update::sweep_downloads();
    return 1;
}
}
