/* The GD32 polling: the 30 request frames of the poll table, one sent every 500 ms. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
/* One cycle over the poll table; returns early (after a 1 s nap) while the factory or OTA
 * mode is on. arg: the polling Worker (null: plain sleeps). */
void ebike_read_task(void *arg);
#ifdef __cplusplus
}

namespace links {
constexpr int kPollEntries = 30;
/* Destination and message id of poll entry i (0 <= i < 30). */
struct PollEntry {
    uint8_t dst;
    uint16_t id;
};
PollEntry gd32_poll_entry(int i);
/* Sends poll entry i now (CRC computed). Returns the device table's send result. */
int gd32_poll_send(int i);
} // namespace links
#endif
