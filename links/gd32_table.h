/* The GD32 message table (58 rows of id and handler) and the dispatcher that searches it. */
#pragma once

#include <span>
#include <stdint.h>

#include "links/gd32_handlers.h"

#ifdef __cplusplus
extern "C" {
#endif
/* The GD32 receive callback: one valid frame from the GD32 handler thread. */
void dev_GD32_recv_handler(const uint8_t *frame, int len);
#ifdef __cplusplus
}
#endif

namespace links {
std::span<const MsgItem> gd32_message_table();
/* The first row with this id, or null. */
const MsgItem *gd32_find(uint16_t id);
} // namespace links
