/*
 * The two library slots and how a new service library gets into one. The slot that
 * /iot/conf/libiot.ini does not name receives the new library; only a library that passed the
 * ELF check and sits complete in its slot (written beside it, flushed, renamed) gets named in
 * libiot.ini, so a failed check, a failed write or a power cut leaves the launcher's choice as
 * it was.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "update/slot_names.h"

namespace update {

constexpr const char *kMainSlot = slots::kMainSlot;
constexpr const char *kExSlot = slots::kExSlot;

/* The slot a new library goes to: the other one than the library running (the slot
 * call_iotmain was started from). Started from neither slot's path, the slot the launcher
 * would not start (slot_names.h: the main slot only when libiot.ini names the Ex slot). */
const char *choose_slot();
/* The slot the running library was started from, or nullptr when neither. */
const char *running_slot();

/* Sweeps what a download killed half-way left beside the slots (<slot>.download and its
 * signature). Called once at start-up. */
void sweep_downloads();

/* The file a download for slot is written to before it is checked and moved into place. */
void download_path(const char *slot, char *out, size_t size);

/* Removes what a failed download left. */
void discard_download(const char *download);
/* Checks the downloaded file, moves it over slot and names slot in libiot.ini. true on
 * success; otherwise the download is removed, libiot.ini is unchanged and the reason noted
 * (note_reason). A slot that is the running library is refused. */
bool install_download(const char *download, const char *slot);
/* The same for a library received in memory. */
bool install_bytes(const uint8_t *data, size_t size, const char *slot);

} // namespace update
