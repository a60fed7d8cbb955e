/* The DFU tests' simulated BLE chip (see dfu_chip.h). */
#include "tests/dfu/dfu_chip.h"

#include <gtest/gtest.h>

#include "core/crc16_arc.h"
#include "sim/world/peer.h"

namespace dfu_test {

// Plays the BLE chip on a serial port: a reader thread answers the application's short command
// frames until one of them starts the bootloader, then hands all bytes to the simulated bootloader
// until that is due to restart. The test thread looks at the results through accessors, and `mu_`
// guards the state both threads use.
DfuChip::DfuChip(const std::string &root, const std::string &device, bool in_bootloader) : in_boot_(in_bootloader) {
    EXPECT_TRUE(port_.open(root, device));
    thread_ = std::thread(&DfuChip::reader, this);
}

// The reader uses the port, so it has to be joined before the port is closed.
DfuChip::~DfuChip() {
    running_ = false;
    thread_.join();
    port_.close();
}

// Only lines starting with dfu are meant for the bootloader; it gets the remaining words.
std::string DfuChip::control(const std::string &line) {
    std::lock_guard<std::mutex> lk(mu_);
    auto words = sim::split_words(line);
    if (words.empty() || words[0] != "dfu") return "ERR";
    return boot_.control(std::vector<std::string>(words.begin() + 1, words.end()));
}

std::vector<sim::DfuBootloader::Image> DfuChip::images() {
    std::lock_guard<std::mutex> lk(mu_);
    return boot_.images();
}

bool DfuChip::in_bootloader() {
    std::lock_guard<std::mutex> lk(mu_);
    return in_boot_;
}

// Every byte received in application mode, whether or not it formed a valid frame. Bytes after the
// jump command in the same read are not included.
Bytes DfuChip::app_bytes() {
    std::lock_guard<std::mutex> lk(mu_);
    return app_in_;
}

std::vector<size_t> DfuChip::boot_frame_sizes() {
    std::lock_guard<std::mutex> lk(mu_);
    return frame_sizes_;
}

void DfuChip::app_bytes_in(const uint8_t *d, size_t n) {
    /* mu_ held; carets are 7 bytes here: 5E 00 07 cmd param crc crc */
    for (size_t i = 0; i < n; ++i) {
        app_in_.push_back(d[i]);
        if (caret_.empty() && d[i] != 0x5E) continue;
        caret_.push_back(d[i]);
        if (caret_.size() < 7) continue;
        Bytes c;
        c.swap(caret_);
        // The length and the CRC have their high byte first, and the CRC covers the first five
        // bytes. A bad frame is dropped whole, without looking inside it for another 5E.
        if (c[1] != 0 || c[2] != 7 || iot::crc16_arc(c.data(), 5) != uint16_t(c[5] << 8 | c[6])) continue;
        uint8_t reply_cmd = c[3] == 0x20 ? 0xB0 : c[3] == 0x54 ? 0xD4 : 0;
        if (!reply_cmd) continue;
        uint8_t a[7] = {0x5E, 0x00, 0x07, reply_cmd, c[4], 0, 0};
        uint16_t crc = iot::crc16_arc(a, 5);
        a[5] = uint8_t(crc >> 8);
        a[6] = uint8_t(crc);
        // The answer goes out before the mode changes, so the jump command is still acknowledged
        // by the application.
        port_.write(a, sizeof a);
        if (c[3] == 0x54 && c[4] == 0x01) {
            in_boot_ = true;
            boot_.start();
            return; /* the rest belonged to the application that just left */
        }
    }
}

void DfuChip::reader() {
    uint8_t in[512];
    while (running_) {
        int n = port_.read(in, sizeof in, 20);
        if (n < 0) break;
        // Taken after the read, so accessors are not held up while the port is idle.
        std::lock_guard<std::mutex> lk(mu_);
        // Tested even when nothing arrived, so a restart does not need traffic to take effect.
        if (in_boot_ && boot_.restart_due()) {
            in_boot_ = false;
            caret_.clear();
        }
        if (n <= 0) continue;
        if (!in_boot_) {
            app_bytes_in(in, size_t(n));
            continue;
        }
        for (int i = 0; i < n; ++i) {
            ++open_frame_;
            // Sizes include the closing C0 and carry over between reads: C0 01 02 C0 records 1 and
            // 3.
            if (in[i] == 0xC0) {
                frame_sizes_.push_back(open_frame_);
                open_frame_ = 0;
            }
        }
        Bytes out;
        boot_.feed(in, size_t(n), out);
        if (!out.empty()) port_.write(out.data(), out.size());
    }
}

} // namespace dfu_test
