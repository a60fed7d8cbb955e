/* Caret frames to the BLE chip: layout, CRC-16/ARC high byte first, and the size limits. */
#include <gtest/gtest.h>

#include <vector>

#include "links/caret_frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Returns just the n bytes that were written, so a refused build (n = 0) comes back as an empty
// vector and fails the comparison instead of exposing unset buffer bytes.
Bytes build(uint8_t cmd, const Bytes &params) {
    uint8_t out[links::kCaretMax];
    int n = caret_frame_build(out, int(sizeof out), cmd, params.data(), int(params.size()));
    return Bytes(out, out + n);
}

/* Expected frames written out by hand (CRCs computed independently of the code under test). */
TEST(CaretFrame, EveryCommandAsTheChipExpectsIt) {
    // Byte 2 counts the whole frame, which is the parameters plus 6: 7 zero bytes for the MAC
    // query give 13 = 0x0D, and the 3 watchdog bytes give 9.
    struct Case {
        const char *what;
        uint8_t cmd;
        Bytes params, expected;
    } cases[] = {
        {"MAC query", CARET_CMD_MAC, Bytes(7, 0),
         {0x5E, 0x00, 0x0D, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0x06, 0xED}},
        {"disconnect", CARET_CMD_DISCONNECT, {0x01}, {0x5E, 0x00, 0x07, 0xA2, 0x01, 0xAC, 0xA0}},
        {"reboot", CARET_CMD_REBOOT, {0x02}, {0x5E, 0x00, 0x07, 0x54, 0x02, 0x0D, 0xA7}},
        {"watchdog", CARET_CMD_WATCHDOG, {0x01, 0x12, 0x34}, {0x5E, 0x00, 0x09, 0xFF, 0x01, 0x12, 0x34, 0x67, 0x0F}},
    };
    for (const Case &c : cases) {
        Bytes f = build(c.cmd, c.params);
        EXPECT_EQ(f, c.expected) << c.what;
        EXPECT_TRUE(links::caret_valid(f.data(), f.size())) << c.what;
    }
}

TEST(CaretFrame, SizeLimitsAndDamageAreRefused) {
    uint8_t out[links::kCaretMax];
    Bytes big(250, 0x55);
    // 249 + 6 = 255 is the largest total the length byte can hold; one parameter more makes 256.
    EXPECT_EQ(caret_frame_build(out, int(sizeof out), CARET_CMD_FORWARD, big.data(), 249), 255);
    EXPECT_EQ(caret_frame_build(out, int(sizeof out), CARET_CMD_FORWARD, big.data(), 250), 0) << "length byte overflows";
    // 5 parameters need 11 bytes, one more than the 10 offered.
    EXPECT_EQ(caret_frame_build(out, 10, CARET_CMD_FORWARD, big.data(), 5), 0) << "buffer too small";
    EXPECT_EQ(forward_date_lte2bt(big.data(), CARET_MAX_FORWARD + 1), 0) << "forward carries at most 200 bytes";
    EXPECT_EQ(forward_date_lte2bt(nullptr, 3), 0);

    Bytes f = build(CARET_CMD_FORWARD, {1, 2, 3});
    ASSERT_EQ(f.size(), 9u);
    Bytes bad_crc = f;
    // The CRC's low byte comes last, so this flips one CRC bit and leaves the contents intact.
    bad_crc.back() ^= 1;
    Bytes bad_len = f;
    // The true length is 9, so 8 contradicts the size passed in.
    bad_len[2] = 8;
    EXPECT_FALSE(links::caret_valid(bad_crc.data(), bad_crc.size()));
    EXPECT_FALSE(links::caret_valid(bad_len.data(), bad_len.size()));
    EXPECT_FALSE(links::caret_valid(f.data(), f.size() - 1));
}

} // namespace
