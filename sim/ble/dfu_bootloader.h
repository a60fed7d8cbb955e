/*
 * The BLE chip's DFU bootloader as the simulator plays it: SLIP-framed requests of the DFU
 * object protocol in, SLIP-framed answers (0x60, opcode, result, values) out.
 *
 * It keeps a command object (the init packet) and the data objects of the image being
 * received, checks that what the box streamed matches what it created (the CRC answers carry
 * the running offset and CRC-32 of the object type), and on an executed data object records
 * the image as far as executed. After an abort request (0x0C), or once the set number of
 * images is complete and no request has come for a while, the chip wants to restart into its
 * application (restart_due). Faults per control verb (docs/bootloaders.md): MTU, object
 * sizes, a wrong ping id, CRC answers with a skewed offset or a wrong CRC, a result code for
 * an opcode. Not thread-safe: the chip peer serialises access.
 */
#pragma once

#include <stdint.h>

#include <chrono>
#include <string>
#include <vector>

namespace sim {

class DfuBootloader {
public:
    using Bytes = std::vector<uint8_t>;
    using Clock = std::chrono::steady_clock;

    struct Image {
        Bytes init;     /* the executed command object */
        Bytes firmware; /* the executed data objects */
    };

    DfuBootloader() { reset(); }

    /* Back to a fresh bootloader, faults cleared and nothing received. */
    void reset();
    /* The chip has just started its bootloader: nothing received yet; settings and faults kept. */
    void start();
    /* Bytes from the box; encoded answers are appended to out. */
    void feed(const uint8_t *data, size_t len, Bytes &out, Clock::time_point now = Clock::now());
    /* True once the chip should leave its bootloader for the application. */
    bool restart_due(Clock::time_point now = Clock::now()) const;
    const std::vector<Image> &images() const { return images_; }
    size_t requests() const { return requests_; }
    /* The longest request frame on the wire since start(), escapes and end byte included. */
    size_t longest_frame() const { return longest_frame_; }
    /* "mtu N", "max-command N", "max-data N", "images N" (complete images before the restart),
     * "bad-ping N", "crc-skew N", "bad-crc N", "fail OPCODE RESULT", "reset", "status". */
    std::string control(const std::vector<std::string> &args);

private:
    void request(const Bytes &req, Bytes &out);
    void answer(Bytes &out, uint8_t op, uint8_t result, const Bytes &values = {});

    /* settings and faults */
    uint16_t mtu_;
    uint32_t max_command_, max_data_;
    uint32_t images_before_restart_;
    uint32_t bad_ping_, crc_skew_, bad_crc_;
    uint8_t fail_opcode_, fail_result_;

    /* SLIP receiver */
    Bytes frame_;
    bool escape_ = false;
    bool overflow_ = false;
    size_t wire_len_ = 0, longest_frame_ = 0;

    /* objects */
    uint8_t current_ = 0; /* type of the object being written (0: none) */
    Bytes command_;
    uint32_t command_size_ = 0;
    Bytes data_;             /* data bytes received for the current image */
    uint32_t data_executed_ = 0;
    uint32_t data_object_end_ = 0;
    bool have_init_ = false;
    std::vector<Image> images_;
    uint32_t complete_ = 0;
    bool abort_ = false;
    size_t requests_ = 0;
    Clock::time_point last_request_{};
};

} // namespace sim
