// MCU watchdog frames as they reach the BLE/MCU port (a pseudo-terminal in the sandbox).
#include <gtest/gtest.h>

#include <vector>

#include "links/link_api.h"
#include "platform/host/os/iot_os.h"
#include "power/power.h"
#include "sim/world/pty_port.h"
#include "support/sandbox.h"

namespace {

using Bytes = std::vector<uint8_t>;

// CRC-16/ARC written out here, independent of the box's code.
uint16_t arc(const Bytes &b) {
    uint16_t crc = 0;
    for (uint8_t v : b) {
        crc ^= v;
        // The register shifts right, low bit first, so the polynomial appears in its reversed
        // form, 0xA001. It starts at zero and has no final XOR; the ASCII digits 123456789 give
        // 0xBB3D.
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// Builds the expected nine bytes: value goes high byte first, then the CRC of the seven bytes
// before it, also high byte first. A value of 60 becomes 00 3C.
Bytes frame(uint8_t sub, uint16_t value) {
    Bytes f{0x5E, 0x00, 0x09, 0xFF, sub, uint8_t(value >> 8), uint8_t(value)};
    uint16_t c = arc(f);
    f.push_back(uint8_t(c >> 8));
    f.push_back(uint8_t(c));
    return f;
}

class Watchdog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(port_.open(root_.path(), "/dev/ttyHSL2"));
        ASSERT_EQ(OpenMCUCom(), 1);
        iot_clock_set_seam(&seam_);
    }
    void TearDown() override {
        iot_clock_set_seam(nullptr);
        CloseMCUCom();
    }
    // Collects pieces until want bytes are there or a read brings nothing within two seconds. The
    // result can be shorter or longer than want, and either makes the caller's comparison fail.
    Bytes sent(size_t want) {
        Bytes got;
        uint8_t buf[256];
        while (got.size() < want) {
            int n = port_.read(buf, sizeof buf, 2000);
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }
    static Bytes cat(std::initializer_list<Bytes> parts) {
        Bytes all;
        for (auto &p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }

    iot_test::SandboxRoot root_;
    sim::PtyPort port_;
    // Sleeps made through the clock seam return at once.
    IotClockSeam seam_{nullptr, nullptr, [](uint32_t) {}};
};

TEST_F(Watchdog, DisableEnableAndPingFrames) {
    iot_ctl_mcu_watchdog(0);
    Bytes disable = frame(0xB0, 1);
    EXPECT_EQ(sent(9), disable);
    // Spelled out byte by byte so that a mistake in frame() cannot hide on both sides of the
    // comparison.
    EXPECT_EQ(Bytes(disable.begin(), disable.begin() + 7), (Bytes{0x5E, 0x00, 0x09, 0xFF, 0xB0, 0x00, 0x01}));
    EXPECT_EQ(get_ping_status(), 0);
    // Checked by the next read: a stray ping would come ahead of the 0xA0 frame and spoil the
    // expected 4 * 9 = 36 bytes.
    rp200_timer();  // disabled: no ping

    iot_ctl_mcu_watchdog(1);
    EXPECT_EQ(sent(36), cat({frame(0xA0, 60), frame(0xB1, 60), frame(0xFF, 60), frame(0xFF, 60)}))
        << "set time-out, enable, two pings, and nothing from the disabled rp200_timer";
    EXPECT_EQ(get_ping_status(), 1);
    rp200_timer();
    EXPECT_EQ(sent(9), frame(0xFF, 60));
}

} // namespace
