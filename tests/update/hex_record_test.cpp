/* HEX record parsers, hexadecimal fields and the checksum routines. */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "links/frame.h"
#include "update/firmware_images.h"

namespace {

// Checks the record parsers, the hexadecimal field reader and the checksum routines as plain
// functions, with no files or devices. Checksums are compared with published check values for
// these nine digits, or with each other where only the byte order differs. The parser tests preset
// the outputs, because what a failed parse has already written is part of what they check.
const uint8_t kCheck[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(ImageCrc, CheckValues) {
    EXPECT_EQ(CRCCCITT8bit(kCheck, 9, 0xFFFFFFFFu, 0), 0x0376E6E7u);
    // The last argument is XORed into the finished CRC, so all ones gives the complement.
    EXPECT_EQ(CRCCCITT8bit(kCheck, 9, 0xFFFFFFFFu, 0xFFFFFFFFu), ~0x0376E6E7u);
    EXPECT_EQ(crc32_compute(kCheck, 9, nullptr), 0xCBF43926u);
    uint32_t first = crc32_compute(kCheck, 5, nullptr);
    // Passing the earlier result continues the checksum: 5 bytes and then 4 give the same value as
    // 9 at once. A null pointer starts afresh.
    EXPECT_EQ(crc32_compute(kCheck + 5, 4, &first), 0xCBF43926u);
    EXPECT_EQ(crc16_ccitt(kCheck, 9), 0x29B1);
}

TEST(ImageCrc, WordFormsFeedTheirStatedByteOrder) {
    const uint16_t words[] = {0x3132, 0x3334, 0x3536, 0x3738};      /* "12345678" high byte first */
    const uint8_t le[] = {0x32, 0x31, 0x34, 0x33, 0x36, 0x35, 0x38, 0x37}; /* the same words low first */
    // The word forms take their length in words, so 4 here matches 8 bytes.
    EXPECT_EQ(CRCCCITT(words, 4, 0xFFFFFFFFu, 0), CRCCCITT8bit(kCheck, 8, 0xFFFFFFFFu, 0));
    EXPECT_EQ(CRCCCITT2(words, 4, 0xFFFFFFFFu, 0), CRCCCITT8bit(le, 8, 0xFFFFFFFFu, 0));
}

// The whole width must be hexadecimal digits, with no sign or space. Nine digits are refused
// because they exceed 32 bits, while an empty field counts as zero.
TEST(HexField, Conversions) {
    struct Case {
        const char *text;
        int width;
        int ok;
        uint32_t value;
    } cases[] = {
        {"1f", 2, 1, 31}, {"1F", 2, 1, 31}, {"", 0, 1, 0}, {"DEADbeef", 8, 1, 0xDEADBEEF},
        {"123456789", 9, 0, 0}, {"1g", 2, 0, 0}, {" 1", 2, 0, 0}, {"-1", 2, 0, 0},
    };
    for (const auto &c : cases) {
        // A preset that no case expects, so the empty field has to store its zero.
        uint32_t v = 0x55;
        EXPECT_EQ(AsciiHexToNum(c.text, c.width, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

struct Parsed {
    int ok;
    uint8_t type;
    uint16_t address;
    int count;
    uint8_t data[200];
};

Parsed parse8(const std::string &line) {
    Parsed p{};
    // No record here has type 0xEE, so finding it afterwards means the parser never stored a type.
    p.type = 0xEE;
    // Capacity on the way in, number of data bytes on the way out.
    p.count = 200;
    p.ok = hex8bit_parse(line.data(), int(line.size()), &p.type, &p.address, p.data, &p.count);
    return p;
}

TEST(HexRecord, ValidRecordsDeliverTheirFields) {
    // The bytes before the checksum add up to 0x128, and 0x100 - 0x28 = 0xD8.
    Parsed p = parse8(":0400100012345678D8\n");
    ASSERT_EQ(p.ok, 1);
    EXPECT_EQ(p.type, 0);
    EXPECT_EQ(p.address, 0x0010);
    EXPECT_EQ(p.count, 4);
    EXPECT_EQ(memcmp(p.data, "\x12\x34\x56\x78", 4), 0);
    EXPECT_EQ(parse8(":00000001FF\r").ok, 1);
    EXPECT_EQ(parse8(":020000040800f2\n").ok, 1) << "lower-case digits";
}

// The type is stored as soon as its own digits are read, before data and checksum are checked. A
// set type therefore does not mean a valid record.
TEST(HexRecord, FailuresAndHowFarTheTypeGot) {
    struct Case {
        const char *line;
        uint8_t type; /* 0xEE: not reached */
    } cases[] = {
        {"", 0xEE},
        {"\n", 0xEE},
        {"00000001FF\n", 0xEE},         /* no colon */
        {":00000001FF", 1},             /* no line end after the checksum */
        {":0400100012345678E8\n", 0},   /* wrong checksum */
        {":04001000123456\n", 0},       /* data cut short */
        {":0400100012X45678D8\n", 0},   /* bad digit in the data */
        {":0000000\n", 0xEE},           /* cut inside the type */
        {":00000G01FF\n", 0xEE},        /* bad digit in the address */
    };
    for (const auto &c : cases) {
        Parsed p = parse8(c.line);
        EXPECT_EQ(p.ok, 0) << c.line;
        EXPECT_EQ(p.type, c.type) << c.line;
    }
}

TEST(HexRecord, CapacityBoundsTheData) {
    uint8_t data[4];
    uint8_t type;
    uint16_t addr;
    int cap = 3;
    const std::string line = ":0400100012345678D8\n";
    EXPECT_EQ(hex8bit_parse(line.data(), int(line.size()), &type, &addr, data, &cap), 0);
    uint16_t words[2];
    uint16_t wtype;
    // The word parser takes its capacity in words but returns a count of bytes, so 2 becomes 4.
    // The variable has to be set again before another call.
    cap = 2;
    ASSERT_EQ(hex_parse(line.data(), int(line.size()), &wtype, &addr, words, &cap), 1);
    EXPECT_EQ(cap, 4);
    EXPECT_EQ(words[0], 0x1234);
    EXPECT_EQ(words[1], 0x5678);
    cap = 1;
    EXPECT_EQ(hex_parse(line.data(), int(line.size()), &wtype, &addr, words, &cap), 0);
}

} // namespace
