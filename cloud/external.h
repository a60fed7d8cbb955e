/*
 * Services of other subsystems that the cloud link calls and whose owners have not published
 * a header yet, declared with their documented signatures. Each moves to its owner's header
 * as soon as that exists.
 */
#pragma once

#include <stdint.h>

#include "core/config.h"
#include "core/device_table.h"
#include "core/entry.h"
#include "core/utils.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Factory test (links): 1 while the factory mode is on; network LED on. */
int get_factory_mode(void);
void set_net_led(void);

#ifdef __cplusplus
}
#endif
