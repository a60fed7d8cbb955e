/*
 * The library's own device service table (the mechanism and its forwarders are in
 * core/device_table.h).
 */
#pragma once

#include "core/device_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library's own table. */
extern const dev_opencpu_ops dev_opencpu;

/* Slot 1 and 2 of the library's table: opencpu_init runs all_init and returns 0. */
int opencpu_init(void);
int opencpu_deinit(void);

#ifdef __cplusplus
}
#endif
