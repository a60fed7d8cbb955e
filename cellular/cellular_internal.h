/* Inside the cellular subsystem: the AT lock and the console/log helper. */
#pragma once

#include <cstdio>

#include "core/log.h"

namespace cellular {

/* Creates the AT lock once (init_lte_common and, defensively, the first exec_at). */
void create_at_lock();
/* True for a network interface name that may go into a shell command: 1..15 characters of
 * [A-Za-z0-9_.-]. */
bool valid_ifname(const char *name);

} // namespace cellular

/* Console line (printf) and log line (application log, error level) with the same text. */
#define CELL_PRINT(...) std::printf(__VA_ARGS__)
#define CELL_LOG(...) (std::printf(__VA_ARGS__), mlog(IOT_LOG_ERROR, __VA_ARGS__))
