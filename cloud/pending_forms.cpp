/*
 * Empty forms of services owned by other subsystems, so the library links while they are
 * being written. Each is weak: the owner's definition replaces it. Results are those of the
 * failed or empty case.
 */
#include "cloud/external.h"

#define WEAK extern "C" __attribute__((weak))

// provided by the links subsystem (factory test)
WEAK int get_factory_mode(void) { return 0; }
WEAK void set_net_led(void) {}
