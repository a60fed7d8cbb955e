/*
 * The HEX image builders: images of files srec_cat makes from random data (checked against
 * srec_cat's own reading of the same files), the K20 word form, and the ways a build ends.
 */
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hex_fixture.h"
#include "update/firmware_images.h"

using namespace hexfix;

namespace {

// A builder whose image is addressed in bytes, with the file it reads and the buffer it fills.
// Since the stamp follows the data, crc_at is also the number of bytes the CRC covers.
struct ByteUnit {
    const char *name;
    const char *file;
    int (*build)(void);
    uint8_t *image;
    uint32_t base;   /* window start */
    uint32_t crc_at; /* offset of the CRC stamp */
};

// K20 is not in this table because its image consists of 16-bit words; it has its own test below.
const ByteUnit kUnits[] = {
    {"display", "/iot/conf/LD35_CAN.hex", OnOpenDisplayFirmwareButtonClick, display_firmware_bin_image, 0x08004000u,
     DISPLAY_IMAGE_SIZE - 4},
    {"HX40", "/iot/conf/HX40.hex", OnOpenHX40FirmwareButtonClick, HX40_firmware_bin_image, 0x08005000u,
     HX40_IMAGE_USED - 4},
    {"GD32", "/iot/conf/GD32.hex", OnOpenGd32FirmwareButtonClick, NBox_GD32_firmware_bin_image, 0x08004000u,
     GD32_IMAGE_SIZE - 4},
};

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty vector,
// which the size check on the reference then catches.
std::vector<uint8_t> read_all(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The stamp is the CRC of everything before it, stored low byte first. It is worked out here bit
// by bit, apart from the builder's own calculation.
void expect_stamped(const uint8_t *image, uint32_t crc_at, const char *what) {
    EXPECT_EQ(le32(image + crc_at), mpeg2_bitwise(image, crc_at)) << what;
}

// Four FF bytes where the CRC belongs mark an image as not complete.
void expect_unstamped(const uint8_t *image, uint32_t crc_at, const char *what) {
    EXPECT_EQ(le32(image + crc_at), 0xFFFFFFFFu) << what;
}

// Drops the end record and whatever follows it; text without one comes back unchanged.
std::string strip_eof(std::string text) {
    auto at = text.find(":00000001FF");
    return at == std::string::npos ? text : text.substr(0, at);
}

std::string crlf(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Builds each image from a file srec_cat wrote and compares it with srec_cat's own binary reading
// of that file, so the expected bytes do not come from the code under test.
TEST(HexBuilder, MatchesSrecCatOnRandomImages) {
    HexSandbox s;
    const std::string dir = s.root("/tmp-hex");
    ASSERT_TRUE(sh("mkdir -p " + dir));
    for (const auto &u : kUnits) {
        auto data = random_bytes(0x9000, u.base ^ 0x5A5A);
        {
            // The temporary stream closes at the end of this statement, so srec_cat finds the
            // whole file.
            std::ofstream(dir + "/img.bin", std::ios::binary).write(reinterpret_cast<char *>(data.data()), data.size());
        }
        // The hole is cut before the offset is applied, so bytes 0x3000 to 0x37FF go missing from
        // the data and the gap appears at 0x3800 to 0x3FFF in the image.
        char cmd[512];
        /* a hole in the middle, and the data placed 0x800 into the window */
        snprintf(cmd, sizeof cmd,
                 "srec_cat %s/img.bin -binary -exclude 0x3000 0x3800 -offset 0x%X -o %s/in.hex -intel -line-length=76",
                 dir.c_str(), u.base + 0x800, dir.c_str());
        ASSERT_TRUE(sh(cmd)) << "srec_cat (package srecord) must be installed";
        // Fills the window with FF wherever the file has no data, from its start up to the CRC,
        // then shifts it down to 0. The result should match the image byte for byte, without the
        // stamp.
        snprintf(cmd, sizeof cmd, "srec_cat %s/in.hex -intel -fill 0xFF 0x%X 0x%X -offset -0x%X -o %s/ref.bin -binary",
                 dir.c_str(), u.base, u.base + u.crc_at, u.base, dir.c_str());
        ASSERT_TRUE(sh(cmd));
        auto ref = read_all(dir + "/ref.bin");
        ASSERT_EQ(ref.size(), u.crc_at) << u.name;
        const auto hex_bytes = read_all(dir + "/in.hex");
        const std::string hex(hex_bytes.begin(), hex_bytes.end());

        /* display only: a record below the window is skipped, the rest still stored */
        std::string below = std::string(u.name) == "display" ? join({ext(0x0800), record(0, 0, {1, 2, 3, 4})}) : "";
        // Both kinds of line end must give the same image.
        const std::pair<const char *, std::string> variants[] = {{"LF", below + hex}, {"CRLF", crlf(below + hex)}};
        for (const auto &[how, text] : variants) {
            // Zeroing wipes the image and stamp of the round before. The FF in the gaps then has
            // to come from the build itself.
            memset(u.image, 0, u.crc_at + 4);
            s.root.write(u.file, text);
            EXPECT_EQ(u.build(), 1) << u.name << " " << how;
            EXPECT_EQ(memcmp(u.image, ref.data(), u.crc_at), 0) << u.name << " " << how;
            expect_stamped(u.image, u.crc_at, u.name);
        }
        /* the same file cut at a line end (its end record lost) is no image */
        s.root.write(u.file, strip_eof(below + hex));
        // The image still carries the valid stamp of the last good build, so the refused one must
        // clear it and not merely leave it alone.
        EXPECT_EQ(u.build(), 0) << u.name << " without its end record";
        expect_unstamped(u.image, u.crc_at, u.name);
    }
}

/* K20 files address 16-bit words and carry each word high byte first. */
TEST(HexBuilder, K20WordImage) {
    HexSandbox s;
    // The extended address gives the upper 16 bits: 0x003E and 0x8000 make word address 0x3E8000,
    // index 0 of the image. Addresses count words, so the record at 0x8010 lands at index 0x10,
    // not 8.
    s.root.write("/iot/conf/K20.hex", join({ext(0x003E), record(0, 0x8000, {0x12, 0x34, 0x56, 0x78}),
                                            record(0, 0x8010, {0xAB, 0xCD, 0xEF}), eof()}));
    ASSERT_EQ(OnOpenControllerFirmwareButtonClick(), 1);
    EXPECT_EQ(controller_firmware_bin_image[0], 0x1234);
    EXPECT_EQ(controller_firmware_bin_image[1], 0x5678);
    EXPECT_EQ(controller_firmware_bin_image[2], 0xFFFF);
    EXPECT_EQ(controller_firmware_bin_image[0x10], 0xABCD);
    EXPECT_EQ(controller_firmware_bin_image[0x11], 0xFFFF) << "odd last byte dropped";

    // The CRC runs over the bytes in file order, high byte first, so the words are taken apart
    // again here. The last two words hold the CRC and are left out.
    std::vector<uint8_t> be(2 * (CONTROLLER_IMAGE_USED - 2));
    for (size_t i = 0; i < CONTROLLER_IMAGE_USED - 2; ++i) {
        be[2 * i] = uint8_t(controller_firmware_bin_image[i] >> 8);
        be[2 * i + 1] = uint8_t(controller_firmware_bin_image[i]);
    }
    uint32_t crc = mpeg2_bitwise(be.data(), be.size());
    // The CRC's low half comes first, then its high half.
    EXPECT_EQ(controller_firmware_bin_image[CONTROLLER_IMAGE_USED - 2], uint16_t(crc));
    EXPECT_EQ(controller_firmware_bin_image[CONTROLLER_IMAGE_USED - 1], uint16_t(crc >> 16));

    /* the last word of the window is accepted, one past it stops the build */
    s.root.write("/iot/conf/K20.hex", join({ext(0x003F), record(0, 0x5FFC, {1, 2, 3, 4}), eof()}));
    EXPECT_EQ(OnOpenControllerFirmwareButtonClick(), 1);
    // 0x3F5FFC less 0x3E8000 is 0xDFFC, so the four bytes fill words 0xDFFC and 0xDFFD. Starting
    // one word later, the next record would need 0xDFFE and is refused.
    EXPECT_EQ(controller_firmware_bin_image[0xDFFC], 0x0102);
    s.root.write("/iot/conf/K20.hex", join({ext(0x003F), record(0, 0x5FFD, {1, 2, 3, 4}), eof()}));
    EXPECT_EQ(OnOpenControllerFirmwareButtonClick(), 0);
}

// Returns what the builder printed and hands its return value back through result. The flush
// pushes out text still held in C's output buffer before the capture ends.
std::string capture_build(int (*build)(void), int &result) {
    testing::internal::CaptureStdout();
    result = build();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(HexBuilder, HowABuildEnds) {
    HexSandbox s;
    // At 0x08004000 this record fills the first bytes of the display image, and the next one goes
    // to offset 0x100. Those two places show how far a build got before it stopped.
    const std::string data = record(0, 0x4000, {0x11, 0x22});
    // The bytes of this record add up to 0xBA, so its checksum is 46; the bad checksum case turns
    // that into 40.
    const std::string later = record(0, 0x4100, {0x33, 0x44});
    // The colon, eight digits of header, 188 of data and two of checksum make 199 characters, the
    // longest line accepted. One added blank makes the 200 that are refused.
    const std::string line199 = record(0, 0x4200, std::vector<uint8_t>(94, 0x5A));
    ASSERT_EQ(line199.size(), 199u);
    // stamped is also the builder's expected return value. later_stored says whether the second
    // data record reached the image.
    struct Case {
        const char *what;
        std::string text;
        int stamped;
        const char *message; /* "" : none expected */
        bool later_stored;
    } cases[] = {
        /* a build is complete only when it reaches a valid end record: anything that stops it
         * before leaves the image unstamped, and the updaters never send it */
        {"blank line", join({ext(0x0800), data}) + "\n" + join({later, eof()}), 0, "", false},
        {"line not starting with a colon", join({ext(0x0800), data, "junk", later, eof()}), 0, "", false},
        {"an HTML page after the records", join({ext(0x0800), data, "<html><body>404</body></html>"}), 0, "", false},
        {"last line cut before its type", join({ext(0x0800), data, later, ":0000"}), 0, "", true},
        {"last data line cut", join({ext(0x0800), data}) + later.substr(0, 20), 0, "", false},
        {"no end record", join({ext(0x0800), data, later}), 0, "", true},
        {"bad data checksum", join({ext(0x0800), data, later.substr(0, later.size() - 1) + "0", eof()}), 0,
         "HEX file parsing error \r", false},
        {"bad end record checksum", join({ext(0x0800), data, later, ":00000001FE"}), 0, "", true},
        {"extended address of 4 bytes", join({ext(0x0800), data, record(4, 0, {8, 0, 0, 0}), later, eof()}), 0,
         "Unexpected data for extended address in HEX file \r", false},
        {"199 characters", join({ext(0x0800), data, line199, later, eof()}), 1, "", true},
        {"200 characters", join({ext(0x0800), data, line199 + " ", later, eof()}), 0,
         "Hex file line exceeds 200 chars \r", false},
        {"CR without LF", join({ext(0x0800), data}) + ":00000001FF\rX", 0, "input_file_data[input_file_pos] != 0x0A \r",
         false},
        {"CR at the end", join({ext(0x0800), data}) + ":00000001FF\r", 0, "input_file_pos >= file_size \r", false},
        {"type 2, 3 and 5 ignored", join({ext(0x0800), record(2, 0, {0x10, 0}), record(5, 0, {1, 2, 3, 4}), data, later, eof()}),
         1, "", true},
    };
    for (const auto &c : cases) {
        s.root.write("/iot/conf/LD35_CAN.hex", c.text);
        int result = -1;
        std::string out = capture_build(OnOpenDisplayFirmwareButtonClick, result);
        EXPECT_EQ(result, c.stamped) << c.what;
        if (!c.stamped) {
            // This line is expected for each refusal, also where the case names no message of its
            // own.
            EXPECT_NE(out.find("HEX image refused: "), std::string::npos) << c.what << ": " << out;
        }
        // A refused build does not take back what it stored: the first record stays in the image,
        // so only the missing stamp and the return value tell that it is unusable.
        EXPECT_EQ(display_firmware_bin_image[0], 0x11) << c.what;
        EXPECT_EQ(display_firmware_bin_image[0x100], c.later_stored ? 0x33 : 0xFF) << c.what;
        if (c.stamped)
            expect_stamped(display_firmware_bin_image, DISPLAY_IMAGE_SIZE - 4, c.what);
        else
            expect_unstamped(display_firmware_bin_image, DISPLAY_IMAGE_SIZE - 4, c.what);
        if (*c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
        }

        /* the GD32 builder stops at the same places without a word */
        s.root.write("/iot/conf/GD32.hex", c.text);
        // The same text serves the GD32 builder because its window also starts at 0x08004000.
        out = capture_build(OnOpenGd32FirmwareButtonClick, result);
        EXPECT_EQ(result, c.stamped) << "GD32 " << c.what;
        if (*c.message) {
            EXPECT_EQ(out.find(c.message), std::string::npos) << c.what;
        }
    }
}

TEST(HexBuilder, AddressWindows) {
    HexSandbox s;
    int result;
    /* K20 record at word address 0 stops the build with the range message */
    s.root.write("/iot/conf/K20.hex", join({record(0, 0, {1, 2}), eof()}));
    // With no extended address record the upper half of the address is 0, far below the K20 window
    // at 0x3E8000.
    std::string out = capture_build(OnOpenControllerFirmwareButtonClick, result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(out.find("Unexpected address range in HEX file \r"), std::string::npos);

    /* HX40 and GD32 stop silently below or past their windows */
    const std::pair<int (*)(void), std::string> stops[] = {
        {OnOpenHX40FirmwareButtonClick, join({ext(0x0800), record(0, 0x4FFE, {1, 2}), eof()})},
        {OnOpenHX40FirmwareButtonClick, join({ext(0x0803), record(0, 0xBFFE, {1, 2, 3, 4}), eof()})},
        {OnOpenGd32FirmwareButtonClick, join({ext(0x0800), record(0, 0x3FFF, {1}), eof()})},
        {OnOpenGd32FirmwareButtonClick, join({ext(0x0801), record(0, 0xFFFF, {1, 2}), eof()})},
    };
    for (const auto &[build, text] : stops) {
        // Each builder reads its own fixed file, so the text has to go where the chosen one looks.
        s.root.write(build == OnOpenGd32FirmwareButtonClick ? "/iot/conf/GD32.hex" : "/iot/conf/HX40.hex", text);
        out = capture_build(build, result);
        EXPECT_EQ(result, 0) << text;
        EXPECT_EQ(out.find("Unexpected"), std::string::npos);
    }
    /* HX40 keeps the bytes in file order */
    s.root.write("/iot/conf/HX40.hex", join({ext(0x0800), record(0, 0x5000, {0xA1, 0xB2, 0xC3, 0xD4}), eof()}));
    ASSERT_EQ(OnOpenHX40FirmwareButtonClick(), 1);
    // Unlike K20, no bytes are swapped. The fifth byte shows that FF follows the data.
    EXPECT_EQ(memcmp(HX40_firmware_bin_image, "\xA1\xB2\xC3\xD4\xFF", 5), 0);
}

/* A file whose records all fall outside the window (or that has none) holds no image. */
TEST(HexBuilder, NoDataRecordIsNoImage) {
    HexSandbox s;
    // These files are well formed and have a valid end record, so only the lack of stored data can
    // refuse them. The display skips records below its window instead of stopping there, which is
    // how the second case reaches its end.
    const std::pair<const char *, std::string> cases[] = {
        {"only an address record", join({ext(0x0800), eof()})},
        {"every record below the display's window", join({ext(0x0800), record(0, 0x0000, {1, 2, 3, 4}), eof()})},
        {"empty data records", join({ext(0x0800), record(0, 0x4000, {}), eof()})},
    };
    for (const auto &[what, text] : cases) {
        s.root.write("/iot/conf/LD35_CAN.hex", text);
        int result = -1;
        std::string out = capture_build(OnOpenDisplayFirmwareButtonClick, result);
        EXPECT_EQ(result, 0) << what;
        EXPECT_NE(out.find("no data record"), std::string::npos) << what << ": " << out;
        expect_unstamped(display_firmware_bin_image, DISPLAY_IMAGE_SIZE - 4, what);
    }
}

/* A file larger than the unit's read buffer would be cut: it is refused, not built. */
TEST(HexBuilder, FileLargerThanTheReadBufferIsRefused) {
    HexSandbox s;
    const std::string data = join({ext(0x0800), record(0, 0x4000, {0x11, 0x22})});
    // The blank lines push the end record beyond what the buffer holds.
    s.root.write("/iot/conf/GD32.hex", data + std::string(300000, '\n') + join({eof()}));
    int result = -1;
    std::string out = capture_build(OnOpenGd32FirmwareButtonClick, result);
    EXPECT_EQ(result, 0);
    // A blank line alone would also give 0, so the message is needed to show that the size was the
    // reason.
    EXPECT_NE(out.find("larger than"), std::string::npos) << out;
}

TEST(HexBuilder, MissingFileLeavesTheImage) {
    HexSandbox s;
    // A pattern that is neither the FF filler nor zero, so any clearing of the image would show.
    memset(NBox_GD32_firmware_bin_image, 0x42, 16);
    int result;
    std::string out = capture_build(OnOpenGd32FirmwareButtonClick, result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(out.find("fp == NULL"), std::string::npos);
    // With no file to open, the builder must return before it touches the image, unlike a refused
    // file, which resets it. Old contents therefore remain, and a caller has to go by the return
    // value.
    EXPECT_EQ(NBox_GD32_firmware_bin_image[15], 0x42);
}

} // namespace
