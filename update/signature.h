/*
 * Signed updates, off until a public key is provisioned. With UpdateKeyFile naming an Ed25519
 * public key (32 raw bytes, or 64 hex digits), every library slot file, HEX file and DFU
 * package is installed or flashed only when its detached signature (64 bytes, made by
 * iot-sign over the whole file) verifies. Without the setting nothing is checked.
 *
 * A key that is configured but cannot be read refuses every update: the check fails closed.
 * Every refusal is logged with its reason ("update refused: ...").
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace update {

constexpr size_t kSignatureSize = 64;

enum class SigVerdict {
    kNotRequired,  // no key provisioned: install as before
    kGood,         // the signature verifies
    kRefused,      // missing, wrong size, wrong signature, or an unusable key
};

/* True when a key is provisioned (UpdateKeyFile is set). */
bool signatures_required();
/* Checks sig (sig_len bytes, null when none arrived) over data; what names the image in the
 * log line of a refusal. */
SigVerdict check_signature(const uint8_t *data, size_t len, const uint8_t *sig, size_t sig_len, const char *what);
/* The same for a file and its signature file (both device paths); a missing signature file
 * is a refusal when a key is provisioned. */
SigVerdict check_file_signature(const std::string &file, const std::string &sig_file);

} // namespace update
