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

namespace update {

constexpr const char *kMainSlot = "/iot/lib/libIotSvr.so";
constexpr const char *kExSlot = "/iot/lib/libIotSvrEx.so";

/* The slot a new library goes to: the one the launcher is not running. The launcher runs the
 * Ex slot when libiot.ini names it and the main slot otherwise (also when libiot.ini is
 * missing or holds anything else), so the new library goes to the main slot only when
 * libiot.ini names the Ex slot: the running library is never overwritten and stays there to
 * fall back to. */
const char *choose_slot();

/* The file a download for slot is written to before it is checked and moved into place. */
void download_path(const char *slot, char *out, size_t size);

/* Removes what a failed download left. */
void discard_download(const char *download);
/* Checks the downloaded file, moves it over slot and names slot in libiot.ini. true on
 * success; otherwise the download is removed and libiot.ini is unchanged. */
bool install_download(const char *download, const char *slot);
/* The same for a library received in memory. */
bool install_bytes(const uint8_t *data, size_t size, const char *slot);

} // namespace update
