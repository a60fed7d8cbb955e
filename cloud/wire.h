/*
 * Byte helpers for the cloud records: every record is read and written field by field in
 * little-endian order (the SNTP packet in big-endian), never by casting structs onto bytes.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/byte_io.h"

namespace cloud {

using iot::get_be16;
using iot::get_be32;
using iot::get_le16;
using iot::get_le32;
using iot::put_be32;
using iot::put_le16;
using iot::put_le32;

/* Every record exchanged with the cloud starts with these four bytes. */
constexpr uint8_t kRecordHead[4] = {0x01, 0x02, 0x03, 0x06};

} // namespace cloud
