/*
 * Serial self-update: a bike-side peer sends a new service library to the box over the GD32
 * link as bootloader commands addressed to node 0x06 (start, write pieces, check, restart).
 * The pieces collect in firmware_info; a check whose CRC-32/MPEG-2 matches installs the image
 * into the free library slot. With a key provisioned (update/signature.h) the peer writes the
 * library's 64-byte signature after the image (past the announced total length), and the
 * check installs only when it verifies.
 *
 * Runs on the GD32 handler thread, one command at a time. The OTA mode flag is on from the
 * start command until the transfer ends: in the restart, or in a refused write, a failed
 * check, or a peer silent for 30 s (a watcher thread ends it then), which all turn it off
 * again so the bike polling resumes. A write outside a transfer is refused.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FIRMWARE_AREA_SIZE (1024u * 1024u)

/* Serial update buffer. */
typedef struct firmware_info_t {
    uint32_t received_len; /* bytes stored so far */
    uint32_t total_len;    /* image length announced by the peer, CRC included */
    uint8_t data[FIRMWARE_AREA_SIZE];
} firmware_info_t;

extern firmware_info_t firmware_info;
firmware_info_t *get_firmware_info(void);

/* Commands (payload byte 0) and result bytes of the answers. */
#define OPENCPU_CMD_START 0x20
#define OPENCPU_CMD_WRITE 0x08
#define OPENCPU_CMD_CHECK 0x10
#define OPENCPU_CMD_RESTART 0x40
#define OPENCPU_RESULT_STARTED 0
#define OPENCPU_RESULT_RESTARTING 1
#define OPENCPU_RESULT_OK 2
#define OPENCPU_RESULT_FAILED 8
#define OPENCPU_ANSWER_EVERY 2048 /* a write is answered each time this many more bytes are in */

#ifdef __cplusplus
}

namespace update {
/* How long a transfer may go without a command before it counts as abandoned (tests). */
void set_serial_idle_ms(uint32_t ms);
} // namespace update
#endif
