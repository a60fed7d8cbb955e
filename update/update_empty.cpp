/* Empty forms of the update entry points whose subsystems have not landed. */
#include "update/update.h"

extern "C" {
int init_corvan_ecu(void) { return 0; }
}
