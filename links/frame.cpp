/* C surface of the bus frame: CRC and validation, whose failures go to the console and the log. */
#include "links/frame.h"

#include "core/log.h"

extern "C" {

// A null buffer gives 0xFFFF, the same result as an empty one, since that is the start value
// before any byte is folded in.
uint16_t crc16_ccitt(const uint8_t *data, uint32_t len) {
    if (!data) return 0xFFFF;
    return links::crc16(data, len);
}

int check_corvan_msg_valid(const uint8_t *frame, int len) {
    using links::FrameCheck;
    // A negative len becomes 0 and ends as "missing"; cast directly, it would turn into a huge
    // size. len must be the exact frame length: the end byte and the CRC are located from the end,
    // and N is not consulted. The cases below index frame only after "missing" has been ruled out.
    FrameCheck c = links::frame_check(frame, len < 0 ? 0 : size_t(len));
    switch (c) {
    case FrameCheck::ok: return 1;
    case FrameCheck::missing:
        dmsg("%d/%s frame missing or shorter than %d bytes\n", __LINE__, __func__, FRAME_OVERHEAD);
        mlog(IOT_LOG_ERROR, "%d/%s frame missing or shorter than %d bytes\n", __LINE__, __func__, FRAME_OVERHEAD);
        break;
    case FrameCheck::bad_start:
        dmsg("%d/%s start byte %02x error\n", __LINE__, __func__, frame[0]);
        mlog(IOT_LOG_ERROR, "%d/%s start byte %02x error\n", __LINE__, __func__, frame[0]);
        break;
    case FrameCheck::bad_end:
        dmsg("%d/%s end byte %02x error\n", __LINE__, __func__, frame[len - 1]);
        mlog(IOT_LOG_ERROR, "%d/%s end byte %02x error\n", __LINE__, __func__, frame[len - 1]);
        break;
    case FrameCheck::bad_crc:
        dhex("check_corvan_msg_valid crc_error ", frame, len);
        mlog(IOT_LOG_ERROR, "check_corvan_msg_valid crc_error \n");
        mlogHex(IOT_LOG_ERROR, frame, len);
        break;
    }
    return 0;
}

int check_msg_valid(void) { return 1; }

} // extern "C"
