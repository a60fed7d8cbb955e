/*
 * Converts the extra-data answer between struct and bytes. One table of offsets, sizes and
 * accessors drives the blank fill, the encoder and the decoder, so all three follow the same
 * layout; ICCID text is packed separately.
 */
#include "cloud/extra_record.h"

#include <cstring>

#include "cloud/wire.h"

namespace cloud {
namespace {

/* The byte fields of the record, in record order. */
struct FieldRef {
    size_t offset;
    size_t size;
    uint8_t *(*get)(ExtraFields &);
};
// The size comes from the member array itself, so resizing a member also changes the bytes copied
// and may overlap the next offset.
#define EXTRA_FIELD(off, member) {off, sizeof(ExtraFields::member), [](ExtraFields &f) { return f.member; }}
const FieldRef kFields[] = {
    EXTRA_FIELD(10, motor_sw),       EXTRA_FIELD(14, motor_boot),     EXTRA_FIELD(18, iccid),
    EXTRA_FIELD(28, motor_sn),       EXTRA_FIELD(52, box_model),      EXTRA_FIELD(58, display_sw),
    EXTRA_FIELD(62, display_model),  EXTRA_FIELD(82, display_branch), EXTRA_FIELD(112, motor_model),
    EXTRA_FIELD(132, motor_branch),  EXTRA_FIELD(162, gd_sw),         EXTRA_FIELD(166, ble_sw),
};
#undef EXTRA_FIELD

/* One hex digit (0-9, a-f, A-F); any other character counts as 0. */
uint8_t nibble(char c) {
    if (c >= '0' && c <= '9')
        return uint8_t(c - '0');
    if (c >= 'a' && c <= 'f')
        return uint8_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return uint8_t(c - 'A' + 10);
    return 0;
}

} // namespace

ExtraFields::ExtraFields() {
    for (const FieldRef &r : kFields)
        memset(r.get(*this), 0xFF, r.size);
    // Must follow the fill, which covers box_model too; the size of 6 leaves out the terminator.
    memcpy(box_model, kBoxModel, sizeof box_model);
}

void encode_extra(const ExtraFields &f, uint8_t out[kExtraRecordLen]) {
    memset(out, 0xFF, kExtraRecordLen);
    memcpy(out, kRecordHead, sizeof kRecordHead);
    put_le32(out, 4, f.message_no);
    out[8] = 0xA0;
    out[9] = 0;
    // The accessors take a non-const reference; the fields are only read here.
    ExtraFields &src = const_cast<ExtraFields &>(f);
    for (const FieldRef &r : kFields)
        memcpy(out + r.offset, r.get(src), r.size);
}

// On false, out stays untouched; bytes 8 and 9 are not examined.
bool decode_extra(const uint8_t *rec, size_t len, ExtraFields *out) {
    if (!rec || !out || len < kExtraRecordLen || memcmp(rec, kRecordHead, sizeof kRecordHead) != 0)
        return false;
    out->message_no = get_le32(rec, 4);
    for (const FieldRef &r : kFields)
        memcpy(r.get(*out), rec + r.offset, r.size);
    return true;
}

bool pack_iccid(const char *iccid, uint8_t out[10]) {
    char digits[21];
    size_t n = iccid ? strnlen(iccid, 20) : 0;
    if (n <= 4)
        return false;
    // Zeros fill the places the text leaves open: "89861" packs to 89 86 10, then seven zero
    // bytes.
    memset(digits, '0', 20);
    memcpy(digits, iccid, n);  // a 19-digit ICCID ends in the padding 0
    for (int i = 0; i < 10; ++i)
        out[i] = uint8_t(nibble(digits[2 * i]) << 4 | nibble(digits[2 * i + 1]));
    return true;
}

} // namespace cloud
