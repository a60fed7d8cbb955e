/*
 * Reads and writes the command record at matching fixed offsets; writing takes the length from
 * body_len, not from head.data_len.
 */
#include "cloud/cmd_record.h"

#include <cstring>

#include "cloud/wire.h"

namespace cloud {

CmdHead read_cmd_head(const uint8_t *rec, size_t len) {
    CmdHead h;
    if (!rec || len < kCmdHeadLen)
        return h;
    // data_len is the sender's figure, not compared with len, so callers must bound their body
    // reads.
    h.message_no = get_le32(rec, 4);
    h.target = rec[8];
    h.cmd_id = get_le16(rec, 9);
    h.data_len = get_le16(rec, 11);
    return h;
}

size_t write_cmd_record(const CmdHead &head, const uint8_t *body, size_t body_len, uint8_t *out, size_t cap) {
    // The length field has 16 bits, hence 0xFFFF; a 3-byte body returns 16.
    if (!out || kCmdHeadLen + body_len > cap || body_len > 0xFFFF)
        return 0;
    memcpy(out, kRecordHead, sizeof kRecordHead);
    put_le32(out, 4, head.message_no);
    out[8] = head.target;
    put_le16(out, 9, head.cmd_id);
    put_le16(out, 11, uint16_t(body_len));
    if (body_len)
        memcpy(out + kCmdHeadLen, body, body_len);
    return kCmdHeadLen + body_len;
}

} // namespace cloud
