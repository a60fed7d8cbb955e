/* Bus frame: CRC, validation and the assembler's sizing rules. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "links/assembler.h"
#include "links/frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sizes the vector to the payload plus the 10 bytes of framing, so an empty payload still gives a
// complete frame. Ids, lengths and CRCs are stored low byte first.
Bytes make(uint8_t dst, uint8_t src, uint16_t id, Bytes payload) {
    Bytes f(payload.size() + FRAME_OVERHEAD);
    links::frame_build(f.data(), f.size(), dst, src, id, payload.data(), payload.size());
    return f;
}

TEST(Crc16Ccitt, MatchesTheStandardCheckValueAndCoversDestinationToPayload) {
    const std::string check = "123456789";
    // 0x29B1 is the published check value of the CCITT variant that starts from 0xFFFF; starting
    // from zero gives a different result for the same nine digits.
    EXPECT_EQ(crc16_ccitt(reinterpret_cast<const uint8_t *>(check.data()), uint32_t(check.size())), 0x29B1);
    /* the box's key-line frame: payload 01 00 from 0x06 to 0x07, id 0xf403, CRC 0xf1ea */
    const uint8_t key[] = {0x07, 0x06, 0x03, 0xf4, 0x02, 0x00, 0x01, 0x00};
    // The start byte 0x02 is left out of the array because the CRC begins at the destination. The
    // id 0xf403 and the length 2 appear low byte first, as 03 f4 and 02 00.
    EXPECT_EQ(crc16_ccitt(key, sizeof key), 0xf1ea);
}

TEST(CheckCorvanMsgValid, TableOfFrames) {
    Bytes empty = make(0x06, 0x01, 0x010d, {});
    Bytes odo = make(0x06, 0x01, 0x010d, {1, 2, 3, 4});
    Bytes swapped = odo;
    // The frame is 14 bytes long, so these are bytes 11 and 12, the CRC. A check that read it high
    // byte first would accept this frame.
    std::swap(swapped[odo.size() - 3], swapped[odo.size() - 2]);
    Bytes bad_start = odo;
    bad_start[0] = 0x01;
    Bytes bad_end = odo;
    bad_end.back() = 0x04;
    Bytes payload_flip = odo;
    // The payload starts at byte 7, so this turns its second byte from 0x02 into 0x12 while the
    // CRC stays that of the old payload.
    payload_flip[8] ^= 0x10;
    /* 0x02 and 0x03 inside the payload are data, not delimiters */
    Bytes markers = make(0x06, 0x03, 0xf105, {0x02, 0x03, 0x03, 0x02});

    struct Case {
        const char *name;
        Bytes frame;
        int expected;
    } cases[] = {
        {"ten bytes, no payload", empty, 1},  {"payload", odo, 1},
        {"crc bytes swapped", swapped, 0},    {"start byte", bad_start, 0},
        {"end byte", bad_end, 0},             {"payload changed", payload_flip, 0},
        {"markers in payload", markers, 1},   {"shorter than a frame", Bytes{0x02, 0x03}, 0},
    };
    for (auto &c : cases) EXPECT_EQ(check_corvan_msg_valid(c.frame.data(), int(c.frame.size())), c.expected) << c.name;
    EXPECT_EQ(check_corvan_msg_valid(nullptr, 10), 0);
}

TEST(CheckCorvanMsgValid, FailuresReachTheLogAtAWrittenLevel) {
    Bytes odo = make(0x06, 0x01, 0x010d, {1, 2, 3, 4});
    Bytes bad_start = odo, bad_end = odo, bad_crc = odo;
    bad_start[0] = 0x01;
    bad_end.back() = 0x04;
    bad_crc[8] ^= 0x10;
    struct Case {
        Bytes frame;
        const char *line;
    } cases[] = {
        {bad_start, "start byte 01 error"},
        {bad_end, "end byte 04 error"},
        {bad_crc, "check_corvan_msg_valid crc_error"},
        {Bytes{0x02, 0x03}, "frame missing or shorter than 10 bytes"},
    };
    mLogInit(IOT_LOG_TRACE, IOT_LOG_CONSOLE); /* the level the start-up sets */
    for (const Case &c : cases) {
        // Output is captured afresh for each case, so a line logged for an earlier frame can't
        // satisfy a later one.
        testing::internal::CaptureStdout();
        EXPECT_EQ(check_corvan_msg_valid(c.frame.data(), int(c.frame.size())), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        const size_t logged = out.find("IOT-ERROR-");
        ASSERT_NE(logged, std::string::npos) << c.line << ": " << out;
        // The search starts at the error prefix, so the text must follow it; the same words logged
        // ahead of that prefix would not count.
        EXPECT_NE(out.find(c.line, logged), std::string::npos) << out;
    }
    mLogInit(0, IOT_LOG_CONSOLE);
}

/* Feeds bytes and collects every completed frame and oversize drop. */
struct Fed {
    std::vector<Bytes> frames;
    int oversized = 0;
};
Fed feed_all(const links::LinkSizing &sizing, const Bytes &in) {
    // Eight guard bytes of 0xEE follow the capacity that the assembler is told about. They stay
    // inside the vector, so a small overrun shows up as a failed check and not as memory
    // corruption.
    Bytes buf(sizing.capacity + 8, 0xEE);
    links::FrameAssembler a(sizing, buf.data());
    Fed out;
    for (uint8_t b : in) {
        auto step = a.feed(b);
        // The frame is copied out at once, because the assembler goes on to store the next frame
        // in the same buffer.
        if (step == links::FrameAssembler::Step::complete) out.frames.emplace_back(a.buffer(), a.buffer() + a.length());
        if (step == links::FrameAssembler::Step::oversized) ++out.oversized;
    }
    for (size_t i = sizing.capacity; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << "stored past the buffer";
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes r;
    for (auto &p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

TEST(FrameAssembler, BackToBackFramesAndNoiseBetweenThem) {
    Bytes a = make(0x06, 0x01, 0x010d, {1, 2, 3, 4});
    Bytes b = make(0x06, 0x05, 0xf507, {80});
    // The noise holds no 0x02, so nothing in it can open a frame, and the stray 0x03 must not end
    // one. Frame a also carries 2 and 3 as payload, which must not split it.
    Fed r = feed_all(links::kGd32Sizing, cat({Bytes{0x00, 0xFF, 0x13}, a, b, Bytes{0x55, 0x03}, a}));
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(r.frames[0], a);
    EXPECT_EQ(r.frames[1], b);
    EXPECT_EQ(r.frames[2], a);
}

TEST(FrameAssembler, OversizedFramesAreDroppedWithoutOverrunPerLink) {
    struct Case {
        const links::LinkSizing *sizing;
        // With the 10 bytes of framing these give 65, 257 and 2101 bytes, each one more than the
        // link's buffer.
        size_t payload; /* one byte more than fits */
    } cases[] = {{&links::kGd32Sizing, 55}, {&links::kMcuSizing, 247}, {&links::kEcuSizing, 2091}};
    for (auto &c : cases) {
        Bytes big(c.payload + FRAME_OVERHEAD);
        links::frame_build(big.data(), big.size(), 0x06, 0x01, 0x1234, Bytes(c.payload, 0x41).data(), c.payload);
        Bytes ok = make(0x06, 0x01, 0x010d, {9, 9, 9, 9});
        Fed r = feed_all(*c.sizing, cat({big, ok}));
        // One or more drops are accepted and the last frame is the one compared, so it doesn't
        // matter how the assembler treats the rest of the oversized frame.
        EXPECT_GE(r.oversized, 1) << c.sizing->name;
        ASSERT_FALSE(r.frames.empty()) << c.sizing->name;
        EXPECT_EQ(r.frames.back(), ok) << c.sizing->name << ": the next frame is still assembled";

        // One payload byte less fills the buffer exactly, for example 54 + 10 = 64 on the GD32
        // link. This catches a limit that is off by one in the strict direction.
        Bytes fits(c.payload - 1 + FRAME_OVERHEAD);
        links::frame_build(fits.data(), fits.size(), 0x06, 0x01, 0x1234, Bytes(c.payload - 1, 0x41).data(), c.payload - 1);
        Fed f = feed_all(*c.sizing, fits);
        ASSERT_EQ(f.frames.size(), 1u) << c.sizing->name << ": a frame of exactly the buffer size fits";
        EXPECT_EQ(f.frames[0], fits);
    }
}

TEST(FrameAssembler, BleLinkSizesByByteFiveAlone) {
    /* length field 0x0100: byte 5 is 0, so the BLE/MCU link takes a 10-byte frame */
    Bytes f = {0x02, 0x06, 0x07, 0x13, 0xf4, 0x00, 0x01, 0, 0, 0x03};
    // The CRC covers the six bytes from the destination to the length field, since there is no
    // payload, and lands in bytes 7 and 8. It includes the 0x01 in byte 6, so the frame passes
    // validation although its full length field reads 256.
    links::put_le16(f.data(), 7, links::crc16(f.data() + 1, 6));
    Fed ble = feed_all(links::kMcuSizing, f);
    ASSERT_EQ(ble.frames.size(), 1u);
    EXPECT_EQ(ble.frames[0].size(), 10u);
    EXPECT_EQ(check_corvan_msg_valid(ble.frames[0].data(), 10), 1);
    /* the GD32 link reads 0x0100 + 10 = 266 bytes: more than its 64-byte buffer */
    Fed gd = feed_all(links::kGd32Sizing, f);
    EXPECT_TRUE(gd.frames.empty());
    // Just 10 bytes were fed, so the drop is reported from the length field alone, without waiting
    // for 266 bytes to arrive.
    EXPECT_EQ(gd.oversized, 1);
}

} // namespace
