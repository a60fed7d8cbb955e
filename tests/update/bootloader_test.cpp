/* The bootloader updates of the display, K20, HX40 and GD32 against the simulated units. */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "links/frame.h"
#include "sim/bike/boot_flash.h"
#include "tests/links/bike_bench.h"
#include "update/bootloader.h"

namespace {

using links_test::Bytes;
using links_test::ctl;

// Runs the firmware updates against simulated units and judges them by the return value, the
// printed text, the frames the box sent and the flash left behind. A UnitCase row carries what
// differs between units, so one test body serves several of them. A test builds a stamped image,
// installs it in the box's buffer, runs the update and then picks the sent frames apart by command
// byte. Simulator faults and recorded frames are shared state, so the tests reset the bench and
// clear the frames before they count anything. The last test drives the simulated flash directly.
struct UnitCase {
    const char *name;
    const char *sim_unit; /* the bike peer's name for it */
    const char *model;    /* motor model, or null */
    int (*update)();
    size_t image_bytes;
    size_t block_bytes;
    uint32_t block0_addr;
    uint32_t sectors;
    bool words; /* K20: the box's buffer holds 16-bit words, the wire carries them low byte first */
};

// The sizes must agree with each other: 0x3C000 bytes in blocks of 2048 make 120 blocks, here one
// per sector. The K20 has 56 blocks in 7 sectors, and its block 0 address counts 16-bit words, so
// a block of 2048 bytes moves the address by 0x400.
const UnitCase kDisplay{"display", "display", nullptr, UpdateDisplayFirmware, 0x3C000, 2048, 0x08004000, 120, false};
const UnitCase kK20{"K20", "motor", "k20", Update_CV_Motor_Firmware, 0x1C000, 2048, 0x3E8000, 7, true};
const UnitCase kHX40{"HX40", "motor", "hx40", Update_HX40_Firmware, 0x37000, 2048, 0x08005000, 7, false};
const UnitCase kGd32{"GD32", "gd32", nullptr, UpdateGd32Firmware, 0x1C000, 1024, 0x08004000, 112, false};

/* The CRC stamp the unit checks: CRC-32/MPEG-2 over all but the last four bytes (K20: each
 * 16-bit word high byte first), little-endian in the last four. */
void stamp(Bytes &img, bool words) {
    // The image needs at least four bytes, and an even length in the word form, because the loop
    // below reads bytes in pairs.
    const size_t n = img.size() - 4;
    uint32_t crc = 0xFFFFFFFF;
    if (!words) {
        crc = sim::crc32_mpeg2(img.data(), n);
    } else {
        for (size_t i = 0; i < n; i += 2) {
            // The image holds a word low byte first, so the pair is swapped before it enters the
            // CRC: bytes 34 12 are fed as 12 34. Passing crc back in continues the same checksum
            // over the next word.
            const uint8_t w[2] = {img[i + 1], img[i]};
            crc = sim::crc32_mpeg2(w, 2, crc);
        }
    }
    links::put_le32(img.data(), n, crc);
}

/* Puts an image (as the unit's flash holds it) into the box's buffer. */
void install(const UnitCase &u, const Bytes &img) {
    if (u.words) {
        for (size_t i = 0; i < img.size() / 2; ++i) controller_firmware_bin_image[i] = links::get_le16(img.data(), 2 * i);
    } else {
        // The buffer is chosen by the address of the row, not by its contents. A copy of kDisplay
        // would fall through to the GD32 buffer, so callers pass the constants themselves.
        uint8_t *dst = &u == &kDisplay ? display_firmware_bin_image
                       : &u == &kHX40  ? HX40_firmware_bin_image
                                       : NBox_GD32_firmware_bin_image;
        std::memcpy(dst, img.data(), img.size());
    }
}

/* An image blank but for the given blocks (random bytes) and its stamp, installed. */
Bytes load_image(const UnitCase &u, std::initializer_list<size_t> blocks, uint32_t seed = 1) {
    // 0xFF is what erased flash reads, so blocks left at this value can be skipped by the update
    // and the flash still compares equal to the whole image.
    Bytes img(u.image_bytes, 0xFF);
    // The fixed seed gives the same image on each run, so a failure can be repeated.
    std::mt19937 rng(seed);
    for (size_t k : blocks)
        for (size_t i = 0; i < u.block_bytes; ++i) img[k * u.block_bytes + i] = uint8_t(rng());
    if (u.words) links::put_le16(img.data(), 0, 0x1234); /* word 0 goes out as 34 12 */
    // The stamp comes after all other changes to the image, since it covers them. It also makes
    // the last block non-blank, which is why that block is written even when it is not listed.
    stamp(img, u.words);
    install(u, img);
    return img;
}

/* Frames the box sent with id 7 and this command byte. */
std::vector<Bytes> boot_commands(uint8_t cmd) {
    // The size test comes first because a frame without payload has no command byte to look at.
    std::vector<Bytes> r;
    for (Bytes &f : links_test::box_frames(0x0007))
        if (f.size() > FRAME_OVERHEAD && f[FRAME_OFF_PAYLOAD] == cmd) r.push_back(f);
    return r;
}

// Resets the simulator on both sides of a test, so a fault left unused by one test cannot reach
// the next. The frames are cleared last, which keeps the traffic of the setup out of the counts.
class Bootloader : public ::testing::Test {
protected:
    void SetUp() override {
        links_test::reset_bench();
        ASSERT_EQ(ctl("boot reset"), "OK");
        links_test::bench().bike.clear_frames();
    }
    void TearDown() override { ctl("boot reset"); }
    static void select(const UnitCase &u) {
        if (u.model) {
            ASSERT_EQ(ctl(std::string("boot motor model ") + u.model), "OK");
        }
    }
};

TEST_F(Bootloader, EveryUnitIsFlashedWithItsBlankBlocksSkipped) {
    for (const UnitCase *u : {&kDisplay, &kK20, &kHX40, &kGd32}) {
        SCOPED_TRACE(u->name);
        ASSERT_EQ(ctl("boot reset"), "OK");
        select(*u);
        links_test::bench().bike.clear_frames();
        // Index of the block with the stamp: 119 for the display, 55 for the K20, 109 for the HX40
        // and 111 for the GD32.
        const size_t last = u->image_bytes / u->block_bytes - 1;
        Bytes img = load_image(*u, {0, 3});
        ASSERT_EQ(u->update(), 1);

        EXPECT_EQ(links_test::bench().bike.boot_flash(u->sim_unit), img);
        /* the display and the GD32 start their application without an answer */
        std::string status;
        // Polled, because the update may return before the application is seen running. The last
        // status text is kept for the failure message.
        EXPECT_TRUE(links_test::eventually([&] {
            status = ctl(std::string("boot ") + u->sim_unit + " status");
            return status.find("mode=app valid=1") != std::string::npos;
        })) << status;

        /* every sector erased once, in order; blocks 0, 3 and the stamped last one written */
        auto erases = boot_commands(0x01);
        ASSERT_EQ(erases.size(), u->sectors);
        // Byte 8 follows the command byte and holds the sector number; a repeated or skipped
        // sector breaks the step of one.
        for (size_t i = 1; i < erases.size(); ++i) EXPECT_EQ(erases[i][8], erases[i - 1][8] + 1);
        auto writes = boot_commands(0x08);
        ASSERT_EQ(writes.size(), 3u);
        const Bytes &w0 = writes[0];
        // The block data starts at byte 14, after command, address and length, and 3 bytes follow
        // it, which gives the 17.
        EXPECT_EQ(w0.size(), u->block_bytes + 17);
        EXPECT_EQ(links::get_le32(w0.data(), 8), u->block0_addr);
        EXPECT_EQ(links::get_le16(w0.data(), 12), u->block_bytes);
        // For the K20 this is 0x3E8000 + 0x400 * 55 = 0x3F5C00, for the display 0x08004000 + 0x800
        // * 119 = 0x0803F800.
        EXPECT_EQ(links::get_le32(writes[2].data(), 8), u->block0_addr + (u->words ? 0x400u : u->block_bytes) * last);
        if (u->words) {
            EXPECT_EQ(w0[14], 0x34);
            EXPECT_EQ(w0[15], 0x12);
        }
    }
}

TEST_F(Bootloader, AnImageBlankButItsStampSendsOneFrame) {
    load_image(kGd32, {0});
    ASSERT_EQ(UpdateGd32Firmware(), 1);
    auto writes = boot_commands(0x08);
    ASSERT_EQ(writes.size(), 2u);
    // Address 0x08004000 and length 0x0400, both low byte first.
    EXPECT_EQ(Bytes(writes[0].begin() + 8, writes[0].begin() + 14), (Bytes{0x00, 0x40, 0x00, 0x08, 0x00, 0x04}));

    // Without this the two writes of the first update would be counted again.
    links_test::bench().bike.clear_frames();
    load_image(kGd32, {});
    ASSERT_EQ(UpdateGd32Firmware(), 1);
    writes = boot_commands(0x08);
    ASSERT_EQ(writes.size(), 1u);
    // Block 111 holds the stamp, so its address is 0x08004000 + 0x1BC00 = 0x0801FC00.
    EXPECT_EQ(links::get_le32(writes[0].data(), 8), 0x08004000u + 111 * 0x400);
}

struct FaultCase {
    const UnitCase *unit;
    std::vector<std::string> faults;
    int result;
    const char *line; /* a line the update prints */
    uint8_t stopped_before; /* command byte never sent (0: none) */
};

// A row pairs a fault with the outcome of the whole update. Where the update fails, the command of
// a later step must be absent from the frames, which shows that it stopped there. The start
// command is tried five times, so five refusals fail the K20 while four still let the HX40
// through.
TEST_F(Bootloader, FaultsEndTheUpdateAtTheirStepAndRetriesRecover) {
    const FaultCase cases[] = {
        {&kDisplay, {"boot display version 3"}, 0, "check_boot_version err\r", 0x01},
        {&kHX40, {"boot motor version 1"}, 0, "check_boot_version err\r", 0x01},
        {&kGd32, {"boot gd32 version 1"}, 0, "check_boot_version err\r", 0x20},
        {&kDisplay, {"boot display app-state 5"}, 0, "check_correct_bootloader_state err\r", 0x01},
        {&kDisplay, {"boot display app-state 2"}, 1, "OTA Display OK \r", 0},
        {&kGd32, {"boot gd32 app-state 10"}, 0, "check_bootloader_state err\r", 0x01},
        {&kK20, {"boot motor fail-sector 3"}, 0, "erase_controller_sectors err\r", 0x08},
        {&kGd32, {"boot gd32 fail-block 3"}, 0, "send_controller_firmware err\r", 0x10},
        {&kHX40, {"boot motor fail-block 0"}, 0, "send_HX40_firmware err\r", 0x10},
        {&kDisplay, {"boot display bad-crc 1"}, 0, "check_display_crc_cmd err\r", 0x40},
        {&kK20, {"boot motor bad-crc 1"}, 0, "check_crc_cmd err\r", 0x40},
        {&kK20, {"boot motor refuse-start 5"}, 0, "switch_to_app err\r", 0},
        {&kHX40, {"boot motor refuse-start 4"}, 1, "OTA HX40 OK \r", 0},
        /* the display's slave mode and the battery output are asked for, not required */
        {&kK20, {"boot aux-refuse 6"}, 1, "display enter slave mode err\r", 0},
        {&kHX40, {"boot aux-refuse 6"}, 1, "set_main_BMS_out err\r", 0},
    };
    for (const FaultCase &c : cases) {
        SCOPED_TRACE(std::string(c.unit->name) + " " + c.faults[0]);
        ASSERT_EQ(ctl("boot reset"), "OK");
        select(*c.unit);
        // Faults go in after the reset, which would otherwise remove them.
        for (auto &f : c.faults) ASSERT_EQ(ctl(f), "OK");
        links_test::bench().bike.clear_frames();
        load_image(*c.unit, {0, 3});
        testing::internal::CaptureStdout();
        // No assertion stands between the start and the end of the capture, because an early
        // return would leave stdout captured.
        int r = c.unit->update();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, c.result);
        EXPECT_NE(out.find(c.line), std::string::npos);
        if (c.stopped_before) {
            EXPECT_TRUE(boot_commands(c.stopped_before).empty());
        }
    }
}

// The faults outlast the attempts, so the number of frames equals the number of tries. Sector 0 is
// the one that fails to erase because sectors erased before it would add their own 0x01 frames.
TEST_F(Bootloader, AttemptCountsOfTheFailingStep) {
    struct Case {
        const UnitCase *unit;
        const char *fault;
        uint16_t id;
        uint8_t cmd; /* 0: frames without payload */
        size_t frames;
    } cases[] = {
        {&kDisplay, "boot display version 3", 0x0003, 0, 5},
        {&kHX40, "boot motor version 3", 0x0003, 0, 3},
        {&kK20, "boot motor app-state 20", 0x0007, 0, 10},
        {&kDisplay, "boot display fail-sector 0", 0x0007, 0x01, 5},
        {&kK20, "boot motor refuse-start 9", 0x0007, 0x40, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(ctl("boot reset"), "OK");
        select(*c.unit);
        ASSERT_EQ(ctl(c.fault), "OK");
        load_image(*c.unit, {0});
        links_test::bench().bike.clear_frames();
        EXPECT_EQ(c.unit->update(), 0);
        size_t n = 0;
        for (const Bytes &f : links_test::box_frames(c.id))
            if (c.cmd ? f.size() > FRAME_OVERHEAD && f[FRAME_OFF_PAYLOAD] == c.cmd : f.size() == FRAME_OVERHEAD) ++n;
        EXPECT_EQ(n, c.frames);
    }
}

TEST_F(Bootloader, AnswersAreReadOnlyWithinTheBytesReceived) {
    /* a refusal cut to one payload byte (00) would show its CRC byte as the value's high half,
     * a "success": it is a failed attempt */
    ASSERT_EQ(ctl("boot aux-refuse 3"), "OK");
    // The first call below fails and the second succeeds, so both faults are used up within the
    // first call.
    ASSERT_EQ(ctl("boot short 3"), "OK");
    EXPECT_EQ(enable_display_slave_mode(), 0);
    EXPECT_EQ(enable_display_slave_mode(), 1);
    EXPECT_EQ(enable_display_master_mode(), 1);
    EXPECT_EQ(set_main_BMS_out(), 1);
    // The state query below needs the display in its bootloader, hence an assertion that ends the
    // test.
    ASSERT_EQ(switch_display_to_bootloader(), 1);
    ASSERT_EQ(ctl("boot short 5"), "OK");
    EXPECT_EQ(check_display_bootloader_state(), 0);
    EXPECT_EQ(check_display_bootloader_state(), 1);
}

TEST_F(Bootloader, SilentGdStateQueryPrintsNothingPerAttempt) {
    ASSERT_EQ(ctl("silence gd32"), "OK");
    testing::internal::CaptureStdout();
    EXPECT_EQ(check_bootloader_state(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("not response"), std::string::npos);
    EXPECT_EQ(links_test::box_frames(0x0007).size(), 10u);
}

TEST(BootFlash, ProgramsOnlyErasedSectorsAndChecksTheStamp) {
    // stamp() relies on this routine, so it is pinned to the published check value for
    // "123456789".
    EXPECT_EQ(sim::crc32_mpeg2(reinterpret_cast<const uint8_t *>("123456789"), 9), 0x0376E6E7u);
    // Two sectors of 0x400 bytes starting at 0x1000, with a block as large as a sector.
    sim::FlashGeometry g{"t", 0x1000, 1, 0x800, 0, 2, 0x400, 0x400, false};
    sim::BootFlash flash(g);
    Bytes block(0x400, 0x0F);
    EXPECT_FALSE(flash.program(0x1000, block.data(), block.size())) << "sector not erased";
    EXPECT_TRUE(flash.erase(0));
    EXPECT_FALSE(flash.erase(2));
    EXPECT_TRUE(flash.program(0x1000, block.data(), block.size()));
    EXPECT_FALSE(flash.program(0x1400, block.data(), block.size())) << "sector 1 not erased";
    EXPECT_FALSE(flash.program(0x1200, block.data(), block.size())) << "not on a block boundary";
    Bytes other(0x400, 0xF3);
    EXPECT_TRUE(flash.program(0x1000, other.data(), other.size()));
    // Programming ANDs the new byte into the old one: 0x0F & 0xF3 = 0x03.
    EXPECT_EQ(flash.bytes()[0], 0x03) << "programming only clears bits";
    EXPECT_FALSE(flash.image_valid());
}

} // namespace
