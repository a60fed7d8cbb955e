/*
 * The DFU object protocol as the box speaks it: requests (opcode, arguments little-endian)
 * and answers 0x60, opcode, result (1 = success), values. Answers are checked only within the
 * bytes received. The MTU and the ping id are module state of the one running transfer.
 */
#include <algorithm>
#include <cstring>

#include "core/byte_io.h"
#include "update/dfu.h"
#include "update/firmware_images.h"

namespace {

// A request starts with its opcode. An answer starts with kOpAnswer, repeats the opcode and then
// gives the result, with kResultSuccess for success.
enum : uint8_t {
    kOpCreate = 0x01,
    kOpReceipts = 0x02,
    kOpCrc = 0x03,
    kOpExecute = 0x04,
    kOpSelect = 0x06,
    kOpMtu = 0x07,
    kOpWrite = 0x08,
    kOpPing = 0x09,
    kOpAnswer = 0x60,
    kResultSuccess = 0x01,
};
// Kept apart from the general error 1 so that callers can tell a disagreement over offset or CRC
// from a failed exchange; the senders below pass it up unchanged.
constexpr int kMismatch = 2;

// Set by dfu_serial_open, which must come before any streaming; dfu_serial_close does not reset
// it.
uint16_t mtu = 0;
uint8_t ping_id = 0;
// Holds one write request: the opcode and at most 127 data bytes.
uint8_t send_data[SLIP_MAX_REQUEST];
// Answers are handed out as pointers into this buffer, so values must be taken from it before the
// next exchange overwrites them.
uint8_t receive_data[128];

/* Sends a request and reads its answer, which must be expect_len bytes long (0: any). */
int exchange(uart_drv_t *drv, const uint8_t *req, uint32_t len, uint32_t expect_len, const char *bad_len,
             const uint8_t **rsp) {
    uint32_t n = 0;
    if (dfu_serial_send(drv, req, len) != 0) return 1;
    if (dfu_serial_get_rsp(drv, req[0], rsp, &n) != 0) return 1;
    // Callers that read values at fixed positions pass the exact length, which keeps those reads
    // within the received bytes. With 0 the length is not compared and bad_len may be null.
    if (expect_len && n != expect_len) {
        logger_error("%s", bad_len);
        return 1;
    }
    return 0;
}

} // namespace

extern "C" {

uint16_t dfu_serial_mtu(void) { return mtu; }

int dfu_serial_send(uart_drv_t *drv, const uint8_t *request, uint32_t len) { return uart_slip_send(drv, request, len); }

int dfu_serial_check_rsp(const uint8_t *rsp, uint32_t n, uint8_t opcode) {
    // The length test comes first, so the three head bytes are read only when they arrived.
    if (!rsp || n < 3 || rsp[0] != kOpAnswer || rsp[1] != opcode) {
        logger_error("Invalid response!");
        return 1;
    }
    if (rsp[2] != kResultSuccess) {
        // A fourth byte, if present, becomes the low byte of the logged code: result 0x0B followed
        // by 0x02 is logged as 0xB02.
        unsigned code = n > 3 ? unsigned(rsp[2]) * 256 + rsp[3] : rsp[2];
        logger_error("Bad result code (0x%X)!", code);
        return 1;
    }
    return 0;
}

int dfu_serial_get_rsp(uart_drv_t *drv, uint8_t opcode, const uint8_t **rsp, uint32_t *rsp_len) {
    uint32_t n = 0;
    if (uart_slip_receive(drv, receive_data, sizeof receive_data, &n) != 0) return 1;
    if (dfu_serial_check_rsp(receive_data, n, opcode) != 0) return 1;
    if (rsp) *rsp = receive_data;
    if (rsp_len) *rsp_len = n;
    return 0;
}

// The answer must return the same id in its fourth byte, which ties it to this ping rather than to
// an earlier one.
int dfu_serial_ping(uart_drv_t *drv, uint8_t id) {
    const uint8_t req[2] = {kOpPing, id};
    const uint8_t *rsp = nullptr;
    if (exchange(drv, req, sizeof req, 4, "Bad ping id!", &rsp) != 0) return 1;
    if (rsp[3] != id) {
        logger_error("Bad ping id!");
        return 1;
    }
    return 0;
}

// Runs before each image. The id is incremented first, so successive opens use different ids,
// wrapping from 255 to 0. Receipts are turned off because streaming reads no answers between its
// writes.
int dfu_serial_open(uart_drv_t *drv) {
    const uint8_t *rsp = nullptr;
    if (dfu_serial_ping(drv, ++ping_id) != 0) return 1;
    const uint8_t receipts_off[3] = {kOpReceipts, 0x00, 0x00};
    if (exchange(drv, receipts_off, sizeof receipts_off, 0, nullptr, &rsp) != 0) return 1;
    const uint8_t get_mtu[1] = {kOpMtu};
    if (exchange(drv, get_mtu, sizeof get_mtu, 5, "Invalid MTU!", &rsp) != 0) return 1;
    // The MTU is the two bytes after the answer's head, low byte first: 0x83, 0x00 gives 131.
    mtu = iot::get_le16(rsp, 3);
    logger_info_2("MTU: %u", unsigned(mtu));
    return 0;
}

int dfu_serial_close(uart_drv_t *) { return 0; }

// The 15 bytes are the 3-byte head and three 32-bit values. Null outputs are skipped; both senders
// below ask only for max_size and start at offset 0 rather than resuming.
int dfu_serial_select_obj(uart_drv_t *drv, uint8_t type, uint32_t *max_size, uint32_t *offset, uint32_t *crc) {
    const uint8_t req[2] = {kOpSelect, type};
    const uint8_t *rsp = nullptr;
    if (exchange(drv, req, sizeof req, 15, "Invalid object response!", &rsp) != 0) return 1;
    if (max_size) *max_size = iot::get_le32(rsp, 3);
    if (offset) *offset = iot::get_le32(rsp, 7);
    if (crc) *crc = iot::get_le32(rsp, 11);
    return 0;
}

int dfu_serial_create_obj(uart_drv_t *drv, uint8_t type, uint32_t size) {
    uint8_t req[6] = {kOpCreate, type};
    // The size follows opcode and type, so 4096 for a data object is sent as 01 02 00 10 00 00.
    iot::put_le32(req, 2, size);
    const uint8_t *rsp = nullptr;
    return exchange(drv, req, sizeof req, 0, nullptr, &rsp);
}

int dfu_serial_execute_obj(uart_drv_t *drv) {
    const uint8_t req[1] = {kOpExecute};
    const uint8_t *rsp = nullptr;
    return exchange(drv, req, sizeof req, 0, nullptr, &rsp);
}

// Writes go out without waiting for answers; a single CRC request at the end verifies them all.
// *crc must cover everything sent before offset, because the bootloader's values are compared as
// running totals.
int dfu_serial_stream_data_crc(uart_drv_t *drv, const uint8_t *data, uint32_t len, uint32_t offset, uint32_t *crc) {
    if (!data || !crc) {
        logger_error("Invalid data!");
        return 1;
    }
    // An MTU of 5 gives a chunk of 1 byte. With 3 or 4 the chunk would be 0 and the loop below
    // would never advance; with less the subtraction would wrap.
    if (mtu < 5) {
        logger_error("MTU is too small to send data!");
        return 1;
    }
    /* a fully escaped write request (opcode + data, each byte doubled, end byte) fits the MTU */
    const uint32_t chunk = (uint32_t(mtu) - 1) / 2 - 1;
    // The opcode and chunk must fit send_data, which admits an MTU up to 258. For an MTU of 131
    // the chunk is 64, and 65 bytes encode to at most 131.
    if (chunk + 1 > sizeof send_data) {
        logger_error("Cannot encode SLIP!");
        return 1;
    }
    for (uint32_t done = 0; done < len;) {
        const uint32_t n = std::min(chunk, len - done);
        send_data[0] = kOpWrite;
        std::memcpy(send_data + 1, data + done, n);
        if (dfu_serial_send(drv, send_data, n + 1) != 0) return 1;
        *crc = crc32_compute(data + done, n, crc);
        done += n;
    }
    const uint8_t req[1] = {kOpCrc};
    const uint8_t *rsp = nullptr;
    if (exchange(drv, req, sizeof req, 11, "Invalid CRC response!", &rsp) != 0) return 1;
    const uint32_t got_offset = iot::get_le32(rsp, 3), got_crc = iot::get_le32(rsp, 7);
    // The offset counts from the start of the image, not of the object: a second object of 4096
    // bytes must report 8192.
    if (got_offset != offset + len) {
        logger_error("Invalid offset (%u -> %u)!", unsigned(offset + len), unsigned(got_offset));
        return kMismatch;
    }
    if (got_crc != *crc) {
        logger_error("Invalid CRC (0x%08X -> 0x%08X)!", unsigned(*crc), unsigned(got_crc));
        return kMismatch;
    }
    return 0;
}

// Sends the packet as one command object in the order select, create, stream, execute.
int dfu_serial_send_init_packet(uart_drv_t *drv, const uint8_t *data, uint32_t len) {
    if (!data || len == 0) {
        logger_error("Invalid init packet!");
        return 1;
    }
    uint32_t max_size = 0;
    if (int r = dfu_serial_select_obj(drv, DFU_OBJ_COMMAND, &max_size, nullptr, nullptr)) return r;
    // The packet is not split over several objects, so it has to fit the largest one.
    if (max_size < len) {
        logger_error("Init packet too big!");
        return 1;
    }
    if (int r = dfu_serial_create_obj(drv, DFU_OBJ_COMMAND, len)) return r;
    uint32_t crc = 0; /* continuing from 0 is a fresh CRC-32 */
    if (int r = dfu_serial_stream_data_crc(drv, data, len, 0, &crc)) return r;
    return dfu_serial_execute_obj(drv);
}

// Splits the image into data objects of at most max_size, each created, streamed and verified,
// then executed before the next is created.
int dfu_serial_send_firmware(uart_drv_t *drv, const uint8_t *data, uint32_t len) {
    if (!data || len == 0) {
        logger_error("Invalid firmware data!");
        return 1;
    }
    uint32_t max_size = 0;
    if (int r = dfu_serial_select_obj(drv, DFU_OBJ_DATA, &max_size, nullptr, nullptr)) return r;
    // A zero size would make every object empty and the loop below endless.
    if (max_size == 0) {
        logger_error("Invalid object size!");
        return 1;
    }
    uint32_t crc = 0;
    for (uint32_t offset = 0; offset < len;) {
        // With max_size 4096, an image of 10000 bytes goes out as 4096, 4096 and 1808.
        const uint32_t n = std::min(max_size, len - offset);
        if (int r = dfu_serial_create_obj(drv, DFU_OBJ_DATA, n)) return r;
        // The same crc is carried through all objects, since the bootloader's CRC runs over the
        // whole image.
        if (int r = dfu_serial_stream_data_crc(drv, data + offset, n, offset, &crc)) return r;
        offset += n;
        logger_info_1("Sent %u of %u bytes.", unsigned(offset), unsigned(len));
        if (offset < len) {
            if (int r = dfu_serial_execute_obj(drv)) return r;
        } else {
            /* the bootloader may restart on the last execute: its answer is not awaited */
            const uint8_t req[1] = {kOpExecute};
            // If an answer does arrive, the input flush in uart_drv_send discards it before the
            // next request.
            if (dfu_serial_send(drv, req, sizeof req) != 0) return 1;
        }
    }
    return 0;
}

} // extern "C"
