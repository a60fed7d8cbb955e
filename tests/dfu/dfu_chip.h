/*
 * A simulated BLE chip for the DFU tests, on a pseudo-terminal: in its application it answers
 * the "alive" caret (0x20) and the "restart into the bootloader" caret (0x54 01), which moves
 * it to its DFU bootloader (sim/ble/dfu_bootloader.h); the bootloader takes every byte until
 * it wants to restart into the application. The box's bytes in application mode are kept for
 * the tests. One reader thread; state under one mutex.
 */
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/ble/dfu_bootloader.h"
#include "sim/world/pty_port.h"

namespace dfu_test {

using Bytes = std::vector<uint8_t>;

class DfuChip {
public:
    /* device: below the sandbox root ("/dev/ttyHSL2"); in_bootloader: start in the bootloader. */
    DfuChip(const std::string &root, const std::string &device, bool in_bootloader = false);
    ~DfuChip();

    std::string control(const std::string &line); /* "dfu ..." verbs of the bootloader */
    std::vector<sim::DfuBootloader::Image> images();
    bool in_bootloader();
    /* Bytes received while in the application (after clear_app_bytes). */
    Bytes app_bytes();
    /* The sizes of the SLIP frames (end byte included) the box sent to the bootloader. */
    std::vector<size_t> boot_frame_sizes();

private:
    void reader();
    void app_bytes_in(const uint8_t *d, size_t n);

    sim::PtyPort port_;
    std::mutex mu_;
    sim::DfuBootloader boot_;
    bool in_boot_;
    Bytes app_in_;
    Bytes caret_;
    std::vector<size_t> frame_sizes_;
    size_t open_frame_ = 0;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

} // namespace dfu_test
