/*
 * Why an update job ended as it did: the box puts the code in the last byte of its 11-byte
 * answer (0 when the job gives no reason, as before), the cloud console prints the text.
 * Shared by the box and the console, so both read one table.
 */
#pragma once

#include <stdint.h>

namespace update {

enum class OtaReason : uint8_t {
    none = 0,
    download_failed = 1,  /* every download attempt failed (server, size, time-out) */
    signature_refused = 2,
    image_refused = 3,    /* the file is no complete image: a HEX build that stopped, no loadable library */
    unit_kept_image = 4,  /* the unit did not take the image; it runs its old one */
    unit_in_bootloader = 5, /* the unit did not take the image and stays in its bootloader */
    install_failed = 6,   /* the library could not be written into its slot */
    running_slot = 7,     /* the install would land on the running library */
    busy = 8,             /* another update job is running */
};

/* The console's text for a code; "" for none, a fixed text for a code it does not know. */
inline const char *ota_reason_text(uint8_t code) {
    switch (OtaReason(code)) {
    case OtaReason::none: return "";
    case OtaReason::download_failed: return "the download failed";
    case OtaReason::signature_refused: return "the signature was refused";
    case OtaReason::image_refused: return "the file is not a complete image; nothing was sent";
    case OtaReason::unit_kept_image: return "the unit did not take the image and runs its old one";
    case OtaReason::unit_in_bootloader: return "the unit did not take the image and stays in its bootloader";
    case OtaReason::install_failed: return "the library could not be installed";
    case OtaReason::running_slot: return "the install would overwrite the running library";
    case OtaReason::busy: return "another update is running on the box";
    }
    return "an unknown reason";
}

} // namespace update
