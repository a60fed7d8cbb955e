/*
 * Checks a new service library before a slot is switched to it: an ELF shared object for this
 * machine's architecture that defines call_iotmain in its dynamic symbols. Only headers and
 * tables are read, within the bytes of the file; the library is never loaded.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace update {

/* Reads len bytes at off into out; false when they are not all there. */
using ByteSource = bool (*)(void *ctx, uint64_t off, size_t len, void *out);

/* "" when the object is a loadable service library, else why not. */
const char *check_service_library(ByteSource read, void *ctx, uint64_t size);
/* The same for an image in memory and for a file (device path). */
const char *check_service_library_bytes(const uint8_t *data, size_t size);
const char *check_service_library_file(const char *device_path);

} // namespace update
