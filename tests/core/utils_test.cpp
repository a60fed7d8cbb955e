/* Checksums, MD5, byte order, hex text, the ring FIFO and the boot-loader versions. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "core/utils.h"
#include "support/sandbox.h"

namespace {

// Checks the utility functions against published check values, hand-worked tables and each other.
// The digest tests build on one another: the standard MD5 strings prove this one-shot helper,
// which then supplies the expected value for data fed in pieces and for files. Buffers are often
// filled with a marker character first, so a byte written too far, or a terminator that is or is
// not written, becomes visible. The boot version tests put their input into a sandbox, under the
// device paths the code reads.
std::string md5_hex(const std::string &data) {
    psMd5_t md;
    psMd5Init(&md);
    psMd5Update(&md, reinterpret_cast<const unsigned char *>(data.data()), (uint32_t)data.size());
    uint8_t digest[16];
    EXPECT_EQ(psMd5Final(&md, digest), 16);
    char hex[33] = {0};
    decode_16to32(digest, hex);
    return hex;
}

TEST(Crc16Arc, CheckValuesAndBitReversal) {
    // The array also holds the string's zero byte; length 9 keeps it out of the sum. The CRC
    // starts at 0, so no input gives 0.
    const uint8_t check[] = "123456789";
    EXPECT_EQ(crc16_IBM(check, 9), 0xBB3D);
    EXPECT_EQ(crc16_ibm(check, 9), 0xBB3D);
    EXPECT_EQ(crc16_ibm(check, 0), 0);
    const uint8_t one[] = {0x01};
    EXPECT_EQ(crc16_ibm(one, 1), 0xC0C1);

    // The bit order is mirrored: 0xA0 is 1010 0000 and becomes 0000 0101, which is 0x05. The
    // destination is the first argument and may be the source itself.
    struct Case8 { uint8_t in, out; } c8[] = {{0x01, 0x80}, {0xA0, 0x05}, {0xFF, 0xFF}, {0x00, 0x00}};
    for (auto c : c8) {
        uint8_t v = c.in, w = 0;
        InvertUINT8(&w, &v);
        EXPECT_EQ(w, c.out);
        InvertUint8(&v, &v); /* in place */
        EXPECT_EQ(v, c.out);
    }
    // All 16 bits are mirrored, not each byte on its own: 0x1234 becomes 0x2C48. The last pair is
    // the CRC-16 polynomial in its normal and its reflected form.
    struct Case16 { uint16_t in, out; } c16[] = {{0x0001, 0x8000}, {0x1234, 0x2C48}, {0x8005, 0xA001}};
    for (auto c : c16) {
        uint16_t v = c.in, w = 0;
        InvertUINT16(&w, &v);
        EXPECT_EQ(w, c.out);
        InvertUint16(&v, &v);
        EXPECT_EQ(v, c.out);
    }
}

TEST(Md5, Rfc1321TestSuite) {
    // The lengths matter: the 62-character input leaves no room for the padding in its first
    // 64-byte block, and the 80-character one fills more than a block with data alone.
    struct Case { const char *in, *digest; } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(md5_hex(c.in), c.digest) << c.in;
}

TEST(Md5, PiecesGiveTheSameDigestAsOneUpdate) {
    std::string data;
    for (int i = 0; i < 1000; ++i)
        data += (char)(i * 7);
    // The sizes lie around MD5's edges. A block is 64 bytes, and 55 is the most data that still
    // fits with the padding byte and the 8-byte length, so 56 needs another block.
    for (size_t piece : {1u, 55u, 56u, 63u, 64u, 65u, 129u}) {
        psMd5_t md;
        psMd5Init(&md);
        for (size_t off = 0; off < data.size(); off += piece) {
            // The last piece is usually shorter: with 129 bytes, seven pieces cover 903 and 97
            // remain.
            size_t n = std::min(piece, data.size() - off);
            psMd5Update(&md, reinterpret_cast<const unsigned char *>(data.data() + off), (uint32_t)n);
        }
        uint8_t digest[16];
        psMd5Final(&md, digest);
        // Zeroed because `decode_16to32` writes its 32 characters without a terminator.
        char hex[33] = {0};
        decode_16to32(digest, hex);
        EXPECT_EQ(std::string(hex), md5_hex(data)) << piece;
    }
}

TEST(Md5, FileDigests) {
    iot_test::SandboxRoot root;
    std::string data(3000, '\0');
    // A period of 251 does not line up with power-of-two read sizes, so a block read twice or left
    // out would change the digest.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char)(i % 251);
    root.write("/iot/conf/K20.hex", data);
    char hex[33];
    // No zero byte is left in the buffer, so the string comparison proves that `compute_file_md5`
    // ends its text itself.
    memset(hex, 'z', sizeof hex);
    EXPECT_EQ(compute_file_md5("/iot/conf/K20.hex", hex), 1);
    EXPECT_EQ(std::string(hex), md5_hex(data));
    uint8_t digest[16], expect[16];
    EXPECT_EQ(get_file_md5("/iot/conf/K20.hex", digest), 1);
    ASSERT_EQ(encode_32to16(hex, expect), 1);
    EXPECT_EQ(memcmp(digest, expect, 16), 0);

    testing::internal::CaptureStdout();
    EXPECT_EQ(compute_file_md5("/iot/conf/none", hex), 0);
    EXPECT_EQ(get_file_md5("/iot/conf/none", digest), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("open error"), std::string::npos);
}

TEST(ByteOrder, EveryConversionSwapsOnThisProcessor) {
    // 0 stands for little-endian. On a big-endian processor the conversions would leave values
    // alone and the swapped results below would be wrong, so the test stops here.
    ASSERT_EQ(checkCPUenDian(), 0);
    EXPECT_EQ(checkCPUendian(), 0);
    for (auto f : {m_htonL, m_ntohL, m_htonl, m_ntohl})
        EXPECT_EQ(f(0x11223344u), 0x44332211u);
    for (auto f : {m_htonS, m_ntohS, m_htons, m_ntohs})
        EXPECT_EQ(f(0x1122), 0x2211);
    testing::internal::CaptureStdout();
    check_int_SIZE();
    check_int_size();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "check_int_size is ok\rcheck_int_size is ok\r");
}

// The result counts characters, two per byte, in upper case. No terminator is written, so the
// caller must go by the count.
TEST(HexText, BytesToText) {
    const uint8_t in[] = {0x0a, 0xff, 0x00, 0x5c};
    char out[16];
    memset(out, '#', sizeof out);
    EXPECT_EQ(at_hex_to_chars(in, 4, out, sizeof out), 8);
    EXPECT_EQ(std::string(out, 9), "0AFF005C#") << "no terminator";
    memset(out, '#', sizeof out);
    // 5 / 2 = 2 bytes fit, giving 4 characters; the fifth position is left untouched.
    EXPECT_EQ(at_hex_to_chars(in, 4, out, 5), 4) << "an odd output size converts half of it";
    EXPECT_EQ(std::string(out, 5), "0AFF#");

    uint8_t many[300];
    for (int i = 0; i < 300; ++i)
        many[i] = (uint8_t)i;
    char text[513];
    text[512] = '#';
    // 512 characters hold 256 of the 300 bytes, so the text ends with bytes 0xFE and 0xFF. The
    // marker at index 512 shows that the limit is kept to the character.
    EXPECT_EQ(at_hex_to_chars(many, 300, text, 512), 512);
    EXPECT_EQ(std::string(text + 508, 5), "FEFF#") << "256 bytes converted";
}

// `count` is in characters and the result in bytes. Both letter cases are accepted. An odd count
// is refused before anything is written, whereas a bad digit is only noticed on the way: ffZZ
// returns 0 but has already stored 0xFF. A result of 0 therefore does not mean that the output is
// unchanged.
TEST(HexText, TextToBytes) {
    struct Case { const char *text; int count, result; std::string bytes; } cases[] = {
        {"0a0B", 4, 2, std::string("\x0a\x0b", 2)},
        {"0a0B0", 5, 0, std::string("\0\0", 2)},
        {"ffZZ", 4, 0, std::string("\xff\0", 2)}, /* bytes before the bad digit are written */
        {"7f", 2, 1, std::string("\x7f\0", 2)},
    };
    for (const Case &c : cases) {
        uint8_t out[2] = {0, 0};
        EXPECT_EQ(at_chars_to_hex(c.text, out, c.count), c.result) << c.text;
        EXPECT_EQ(std::string((char *)out, 2), c.bytes) << c.text;
    }
}

TEST(HexText, DigestTextAndReversal) {
    const char *hex = "900150983cd24fb0d6963f7d28e17f72";
    uint8_t digest[16];
    EXPECT_EQ(encode_32to16(hex, digest), 1);
    EXPECT_EQ(digest[0], 0x90);
    EXPECT_EQ(digest[15], 0x72);
    char back[33];
    memset(back, '#', sizeof back);
    EXPECT_EQ(decode_16to32(digest, back), 32);
    EXPECT_EQ(std::string(back, 33), std::string(hex) + "#");
    // The upper-case text that `at_hex_to_chars` produces is therefore not valid input here.
    EXPECT_EQ(encode_32to16("900150983CD24FB0D6963F7D28E17F72", digest), 0) << "lower case only";
    EXPECT_EQ(encode_32to16("9001", digest), 0) << "too short";

    struct Case { std::string in, out; } cases[] = {{"abcd", "dcba"}, {"abc", "cba"}, {"a", "a"}, {"", ""}};
    // Taken by value because the reversal works in place on the string's own bytes.
    for (Case c : cases) {
        ReverseTab(reinterpret_cast<uint8_t *>(c.in.data()), (int)c.in.size());
        EXPECT_EQ(c.in, c.out);
    }
}

// One slot stays unused so that a full ring can be told from an empty one: 4 bytes of storage hold
// 3. A push onto a full ring gives -2 and a null ring -1; `ring_fifo_pop` returns -1 for both
// empty and null.
TEST(RingFifo, HoldsOneLessThanItsCapacity) {
    uint8_t storage[4];
    ring_fifo fifo;
    EXPECT_EQ(ring_fifo_init(nullptr, storage, 4), -1);
    EXPECT_EQ(ring_fifo_init(&fifo, nullptr, 4), -1);
    ASSERT_EQ(ring_fifo_init(&fifo, storage, 4), 0);
    EXPECT_TRUE(ring_fifo_isEmpty(&fifo));
    for (uint8_t b : {1, 2, 3})
        EXPECT_EQ(ring_fifo_push(&fifo, b), 0);
    EXPECT_TRUE(ring_fifo_isFull(&fifo));
    EXPECT_EQ(ring_fifo_push(&fifo, 4), -2);
    EXPECT_EQ(get_ring_fifo_size(&fifo), 3u);
    uint8_t b = 0;
    EXPECT_EQ(ring_fifo_pop(&fifo, &b), 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(ring_fifo_push(&fifo, 4), 0); /* wraps: the write index is now behind */
    // The size must stay right after the wrap, when a plain write-minus-read difference would be
    // negative.
    EXPECT_EQ(get_ring_fifo_size(&fifo), 3u);
    for (uint8_t want : {2, 3, 4}) {
        EXPECT_EQ(ring_fifo_pop(&fifo, &b), 0);
        EXPECT_EQ(b, want);
    }
    EXPECT_EQ(ring_fifo_pop(&fifo, &b), -1);
    EXPECT_EQ(get_ring_fifo_size(&fifo), 0u);
    EXPECT_EQ(ring_fifo_push(nullptr, 1), -1);
    EXPECT_EQ(ring_fifo_pop(nullptr, &b), -1);
}

// One thread only pushes and the other only pops, with no lock in the test. 200000 bytes go round
// the 2048-byte ring about 97 times, so wrapping, full and empty all get exercised.
TEST(RingFifo, OneProducerOneConsumerKeepOrder) {
    static uint8_t storage[2048];
    ring_fifo fifo;
    ASSERT_EQ(ring_fifo_init(&fifo, storage, sizeof storage), 0);
    constexpr int kBytes = 200000;
    std::thread producer([&] {
        // `i` advances only after a successful push, so a full ring means trying the same byte
        // again.
        for (int i = 0; i < kBytes;)
            if (ring_fifo_push(&fifo, (uint8_t)(i * 31)) == 0)
                ++i;
            else
                std::this_thread::yield();
    });
    int bad = 0;
    for (int i = 0; i < kBytes;) {
        uint8_t b;
        if (ring_fifo_pop(&fifo, &b) == 0) {
            // 31 is odd, so `i * 31` takes all 256 byte values before repeating, and a skipped or
            // doubled byte puts the following ones out of step. Mismatches are counted and
            // asserted once at the end.
            bad += b != (uint8_t)(i * 31);
            ++i;
        } else {
            std::this_thread::yield();
        }
    }
    // The producer must be finished before the ring is checked for being empty.
    producer.join();
    EXPECT_EQ(bad, 0);
    EXPECT_TRUE(ring_fifo_isEmpty(&fifo));
}

// The text is cut at the line end and has to be longer than 10 bytes, otherwise the built-in
// version is used, as it is when the file is absent. The return value is the length of the text
// actually delivered.
TEST(BootVersion, PrimaryFromProcWithFallback) {
    iot_test::SandboxRoot root;
    struct Case { std::string content; bool present; const char *text; } cases[] = {
        {"RB200-V0001-20230101\n", true, "RB200-V0001-20230101"},
        {"short6", true, "RB200-V0000-20190909"},
        {"0123456789", true, "RB200-V0000-20190909"}, /* 10 bytes are not enough */
        {"0123456789A\r\nx", true, "0123456789A"},
        {std::string(30, 'v'), true, "vvvvvvvvvvvvvvvvvvvvvvvv"}, /* 24 bytes read */
        {"", false, "RB200-V0000-20190909"},
    };
    for (const Case &c : cases) {
        if (c.present)
            root.write("/proc/boot_version", c.content);
        else
            unlink(root("/proc/boot_version").c_str());
        // 24 bytes at most are read, plus the terminator.
        char out[25];
        EXPECT_EQ(get_bootversion(out), (int)strlen(c.text)) << c.content;
        EXPECT_STREQ(out, c.text);
    }
    EXPECT_EQ(get_bootversion(nullptr), 0);
}

TEST(BootVersion, SecondaryFromTheBootPartition) {
    iot_test::SandboxRoot root;
    const uint8_t sig[16] = {0x38, 0x67, 0x08, 0x72, 0xe6, 0xf8, 0xbb, 0xfa,
                             0x00, 0x23, 0xf7, 0x3c, 0xad, 0x72, 0x97, 0xe4};
    // A filler image without the signature: the partition is readable, so the older version is
    // reported rather than an error.
    std::string image(14392 + 64, '\xAA');
    char out[32];
    root.write("/dev/mtd0", image);
    EXPECT_EQ(get_sblversion(out), 20);
    EXPECT_STREQ(out, "RB200-sblV0-20190909");
    // The 16 bytes at offset 14392 alone decide between the two versions. The length is given
    // explicitly because the signature contains a zero byte.
    image.replace(14392, 16, std::string((const char *)sig, 16));
    root.write("/dev/mtd0", image);
    EXPECT_EQ(get_sblversion(out), 20);
    EXPECT_STREQ(out, "RB200-sblV1-20211220");
    // The whole signature is present in these 20 bytes, yet the result is 0: a read that comes up
    // short counts as a failure, just like a missing device.
    root.write("/dev/mtd0", image.substr(0, 14392 + 20)); /* short read */
    EXPECT_EQ(get_sblversion(out), 0);
    unlink(root("/dev/mtd0").c_str());
    EXPECT_EQ(get_sblversion(out), 0);
}

} // namespace
