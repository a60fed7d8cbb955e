// Byte layouts of the cloud records: telemetry, command answer, extra data, offline replay,
// SNTP request and reply checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cloud/cloud_commands.h"
#include "cloud/cmd_record.h"
#include "cloud/extra_record.h"
#include "cloud/mqtt_session.h"
#include "cloud/offline_replay.h"
#include "cloud/sntp.h"
#include "cloud/telemetry_record.h"
#include "cloud/wire.h"
#include "core/utils.h"
#include "core/version.h"
#include "support/sandbox.h"

namespace {

// Two characters per byte; the string is then cut to the count the converter returns, so a size
// check on the result also checks that count.
std::string hex(const uint8_t *b, size_t n) {
    std::string s(2 * n, ' ');
    int w = at_hex_to_chars(b, int(n), s.data(), int(s.size()));
    s.resize(size_t(w));
    return s;
}

// Checks the half-open range from..to-1, so (60, 76) covers bytes 60 to 75. 0xFF is how a record
// marks a field without a value.
bool all_ff(const uint8_t *b, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (b[i] != 0xFF)
            return false;
    return true;
}

TEST(TelemetryRecord, FixAtSouthWestAndCellFieldsBlank) {
    cloud::TelemetryFields f;
    f.latitude = cloud::degrees_to_micro(-22.5);
    f.longitude = cloud::degrees_to_micro(-43.25);
    f.altitude = 812;
    f.gps_signal = 140;
    f.interval = 30;
    uint8_t rec[cloud::kTelemetryLen];
    cloud::encode_telemetry(f, rec);
    // Positions are signed micro-degrees stored low byte first; the cast to int32_t brings the
    // sign back.
    EXPECT_EQ(int32_t(cloud::get_le32(rec, 10)), -22500000);
    EXPECT_EQ(int32_t(cloud::get_le32(rec, 14)), -43250000);
    EXPECT_EQ(rec[10], 0x60);  // -22 500 000 = 0xFEA8AE60
    EXPECT_EQ(rec[13], 0xFE);
    // No cell value was set, so the four 32-bit cell fields from offset 60 stay blank.
    EXPECT_TRUE(all_ff(rec, 60, 76));
    EXPECT_EQ(cloud::get_le16(rec, 106), 30);
}

TEST(TelemetryRecord, DegreesOffTheGlobeBecomeNoPosition) {
    struct Case {
        double degrees;
        int32_t micro;
    } cases[] = {{180.0, 180000000}, {-180.0, -180000000}, {-22.5, -22500000}, {0.0000019, 1},
                 {180.0000001, -1},  {-181.0, -1},         {1e20, -1},         {-1e20, -1},
                 {__builtin_nan(""), -1}, {__builtin_inf(), -1}};
    for (const Case &c : cases)
        EXPECT_EQ(cloud::degrees_to_micro(c.degrees), c.micro) << c.degrees;
}

TEST(TelemetryRecord, WireTextStartsWithHeadOnesAndLength) {
    cloud::TelemetryFields f;  // no fix: position blank, cell values given
    f.mcc = 460;
    f.mnc = 1;
    f.cell_id = 0x1234567;
    f.tac = 0x2A5;
    uint8_t rec[cloud::kTelemetryLen];
    cloud::encode_telemetry(f, rec);
    std::string text = hex(rec, sizeof rec);
    ASSERT_EQ(text.size(), 216u);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // The first ten bytes: four head bytes, four of 0xFF, then the length 0x0062 low byte first.
    // That is 98, the 108-byte record without these ten bytes.
    EXPECT_EQ(text.substr(0, 20), "01020306FFFFFFFF6200");
    EXPECT_TRUE(all_ff(rec, 10, 22));
    EXPECT_EQ(cloud::get_le32(rec, 60), 460u);
    EXPECT_EQ(cloud::get_le32(rec, 68), 0x1234567u);
    EXPECT_EQ(cloud::get_le32(rec, 72), 0x2A5u);
    // Constant fields.
    EXPECT_EQ(cloud::get_le16(rec, 42), 1);
    EXPECT_EQ(cloud::get_le16(rec, 44), 1);
    for (size_t off : {54, 56, 83, 84, 85, 86, 94, 96})
        EXPECT_EQ(rec[off], 0xFF) << off;
}

TEST(TelemetryRecord, PackFieldsLandAtTheirOffsetsAndDecodeBack) {
    cloud::TelemetryFields f;
    f.csq = 23;
    f.odo = 0x01020304;
    f.speed = 250;
    f.cadence = 61;
    f.support_level = 3;
    f.bits_field8 = 0x0B;
    f.alarm = 0x02;
    f.battery_number = 2;
    f.ble_pack_voltage = 0x9C40;
    // Each value carries the pack index, so swapped packs show up. The packs are not evenly
    // spaced: their first bytes lie at 48, 78 and 89, and the three error words stand together at
    // 100, 102 and 104.
    for (int i = 0; i < 3; ++i)
        f.pack[i] = {uint8_t(80 + i), uint16_t(0x1000 + i), uint16_t(0x2000 + i), uint8_t(25 + i),
                     uint8_t(i), uint16_t(0x300 + i)};
    uint8_t rec[cloud::kTelemetryLen];
    cloud::encode_telemetry(f, rec);
    struct {
        size_t off;
        unsigned value;
        int width;
    } cases[] = {
        {22, 23, 1},     {23, 0x01020304, 4}, {37, 250, 2},    {39, 61, 2},     {41, 3, 1},
        {46, 0x9C40, 2}, {48, 80, 1},         {49, 0x1000, 2}, {51, 0x2000, 2}, {53, 25, 1},
        {58, 0x0B, 1},   {59, 0x02, 1},       {76, 0, 1},      {77, 2, 1},      {78, 81, 1},
        {79, 0x1001, 2}, {81, 0x2001, 2},     {87, 1, 1},      {88, 26, 1},     {89, 82, 1},
        {90, 0x1002, 2}, {92, 0x2002, 2},     {98, 2, 1},      {99, 27, 1},     {100, 0x300, 2},
        {102, 0x301, 2}, {104, 0x302, 2},
    };
    for (auto &c : cases) {
        unsigned got = c.width == 1 ? rec[c.off] : c.width == 2 ? cloud::get_le16(rec, c.off) : cloud::get_le32(rec, c.off);
        EXPECT_EQ(got, c.value) << "offset " << c.off;
    }
    cloud::TelemetryFields back;
    ASSERT_TRUE(cloud::decode_telemetry(rec, sizeof rec, &back));
    EXPECT_EQ(back.odo, f.odo);
    EXPECT_EQ(back.pack[2].error, 0x302);
    // The position was never set, and four bytes of 0xFF read as a signed number give -1.
    EXPECT_EQ(back.latitude, -1);
    // The length field must be exactly 98; one less makes the decoder refuse the record.
    rec[8] = 97;
    EXPECT_FALSE(cloud::decode_telemetry(rec, sizeof rec, &back));
    EXPECT_FALSE(cloud::decode_telemetry(rec, 107, &back));
}

TEST(CmdRecord, MotorLockAnswerIsFifteenBytes) {
    const uint8_t request[] = {0x01, 0x02, 0x03, 0x06, 0x78, 0x56, 0x34, 0x12, 0x07, 0x02, 0x00, 0x02, 0x00, 0x01, 0x00};
    const uint8_t result[] = {0x01, 0x00};
    uint8_t out[64];
    int n = build_cmd_response(request, sizeof request, result, 2, out, sizeof out);
    // Thirteen bytes precede the two result bytes, which gives the 15 expected below and makes an
    // output size of 14 one too small.
    const uint8_t want[] = {0x01, 0x02, 0x03, 0x06, 0x78, 0x56, 0x34, 0x12, 0x07, 0x02, 0x00, 0x02, 0x00, 0x01, 0x00};
    ASSERT_EQ(n, 15);
    EXPECT_EQ(0, memcmp(out, want, 15));
    EXPECT_EQ(hex(out, 15).size(), 30u);
    // An answer that does not fit is refused, not cut.
    EXPECT_EQ(build_cmd_response(request, sizeof request, result, 2, out, 14), 0);
}

TEST(CmdRecord, ShortRecordReadsAsCommandZero) {
    // Twelve bytes, one short of a full head. Bytes 4 to 7 are not zero, so a message number of 0
    // shows that a short record is not read in part.
    const uint8_t shorty[] = {0x01, 0x02, 0x03, 0x06, 1, 2, 3, 4, 5, 0x02, 0x00, 0x02};
    cloud::CmdHead h = cloud::read_cmd_head(shorty, sizeof shorty);
    EXPECT_EQ(h.cmd_id, 0);
    EXPECT_EQ(h.message_no, 0u);
}

TEST(ExtraRecord, BlankBikeKeepsModelAndChipVersions) {
    cloud::ExtraFields f;
    f.message_no = 0xA1B2C3D4;
    const uint8_t gd[4] = {1, 2, 3, 4}, ble[4] = {5, 6, 7, 8};
    memcpy(f.gd_sw, gd, 4);
    memcpy(f.ble_sw, ble, 4);
    ASSERT_TRUE(cloud::pack_iccid("8986011234567890125", f.iccid));  // 19 digits
    uint8_t rec[cloud::kExtraRecordLen];
    cloud::encode_extra(f, rec);
    // Bytes 8 and 9 below are the length 0x00A0, 160, which is the 170-byte record without its
    // first ten bytes.
    EXPECT_EQ(cloud::get_le32(rec, 4), 0xA1B2C3D4u);
    EXPECT_EQ(rec[8], 0xA0);
    EXPECT_EQ(rec[9], 0x00);
    EXPECT_TRUE(all_ff(rec, 10, 18));
    EXPECT_TRUE(all_ff(rec, 28, 52));
    EXPECT_TRUE(all_ff(rec, 58, 162));
    // The model is six characters without a terminator, hence the explicit length here and the
    // memcmp after decoding.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(rec + 52), 6), "NBox20");
    EXPECT_EQ(0, memcmp(rec + 162, gd, 4));
    EXPECT_EQ(0, memcmp(rec + 166, ble, 4));
    EXPECT_EQ(rec[18], 0x89);
    EXPECT_EQ(rec[27], 0x50);  // ...5 and the padding 0
    cloud::ExtraFields back;
    ASSERT_TRUE(cloud::decode_extra(rec, sizeof rec, &back));
    EXPECT_EQ(0, memcmp(back.box_model, "NBox20", 6));
    EXPECT_FALSE(cloud::decode_extra(rec, 169, &back));
}

TEST(ExtraRecord, IccidPacking) {
    uint8_t out[10];
    EXPECT_FALSE(cloud::pack_iccid("1234", out));
    // Two characters go into one byte, the first in the high half, and hex letters of either case
    // keep their value: "0a" gives 0x0A and "BC" gives 0xBC.
    ASSERT_TRUE(cloud::pack_iccid("89860aBCx1234567890", out));
    EXPECT_EQ(out[2], 0x0A);
    EXPECT_EQ(out[3], 0xBC);
    EXPECT_EQ(out[4], 0x01);  // 'x' counts as 0
}

// Builds a record with a valid CRC; the length counts header, body and CRC, so a body of 5 gives 4
// + 5 + 2 = 11. In the long form the length overwrites the first two body bytes, so the body needs
// at least two: 300 gives 306, stored as 01 32. The short form must stay below 255, because 0xFF
// there marks the long form.
std::vector<uint8_t> offline_record(std::vector<uint8_t> body, bool long_form = false) {
    std::vector<uint8_t> r = {0x5E, 0x00, 0x00, 0x00};
    r.insert(r.end(), body.begin(), body.end());
    size_t total = r.size() + 2;
    if (long_form) {
        r[2] = 0xFF;
        r[4] = uint8_t(total >> 8);
        r[5] = uint8_t(total);
    } else {
        r[2] = uint8_t(total);
    }
    // Taken after the length is filled in, because the CRC covers it; it is appended high byte
    // first.
    uint16_t crc = crc16_IBM(r.data(), uint32_t(r.size()));
    r.push_back(uint8_t(crc >> 8));
    r.push_back(uint8_t(crc));
    return r;
}

TEST(OfflineReplay, RecordChecks) {
    using R = cloud::OfflineRecord;
    std::vector<uint8_t> good = offline_record({1, 2, 3, 4, 5});
    std::vector<uint8_t> longer = offline_record(std::vector<uint8_t>(300, 0xAB), true);
    std::vector<uint8_t> bad_crc = good;
    bad_crc.back() ^= 1;
    std::vector<uint8_t> bad_start = good;
    // The CRC no longer matches either, so the expected kBadStart also fixes that the start byte
    // is judged first.
    bad_start[0] = 0x5F;
    // Length 3: shorter than its own header and CRC. Its "CRC" would be read before the
    // record start, so it must be refused whatever the bytes.
    std::vector<uint8_t> tiny = {0x5E, 0x00, 0x03, 0x00, 0x00, 0x00};
    // Only six bytes are available, yet the verdict is kBadLength and not kShort: the size limit
    // comes before the question whether the record is complete.
    std::vector<uint8_t> huge = {0x5E, 0x00, 0xFF, 0x00, 0x02, 0x05};  // 517 > 516
    struct {
        const char *name;
        std::vector<uint8_t> bytes;
        size_t avail;
        R want;
    } cases[] = {
        {"good", good, good.size(), R::kOk},
        {"long form", longer, longer.size(), R::kOk},
        {"cut", good, good.size() - 1, R::kShort},
        {"bad crc", bad_crc, bad_crc.size(), R::kBadCrc},
        {"bad start", bad_start, bad_start.size(), R::kBadStart},
        {"shorter than header and crc", tiny, tiny.size(), R::kBadLength},
        {"longer than the buffer", huge, huge.size(), R::kBadLength},
    };
    for (auto &c : cases) {
        size_t len = 0;
        EXPECT_EQ(cloud::parse_offline_record(c.bytes.data(), c.avail, &len), c.want) << c.name;
        if (c.want == R::kOk) {
            EXPECT_EQ(len, c.bytes.size()) << c.name;
        }
    }
}

// Two good records are followed by a damaged one and another good one. The count of 2 shows that
// replay stops at the damage, and the file goes even though a good record stood behind it.
TEST(OfflineReplay, FileReplayedUpToTheDamageThenDeleted) {
    iot_test::SandboxRoot root;
    std::vector<uint8_t> file;
    for (auto r : {offline_record({1, 2, 3}), offline_record(std::vector<uint8_t>(200, 7), true)})
        file.insert(file.end(), r.begin(), r.end());
    std::vector<uint8_t> damaged = offline_record({9, 9});
    // With a two-byte body, byte 6 is the high CRC byte, so start and length stay valid and only
    // the CRC check can fail.
    damaged[6] ^= 0xFF;
    file.insert(file.end(), damaged.begin(), damaged.end());
    std::vector<uint8_t> after = offline_record({4});
    file.insert(file.end(), after.begin(), after.end());
    root.write("/iot/conf/mqtt_offline.bin", std::string(file.begin(), file.end()));
    EXPECT_EQ(check_offline_mqtt_data(), 2);
    EXPECT_FALSE(root.exists("/iot/conf/mqtt_offline.bin"));
    EXPECT_EQ(check_offline_mqtt_data(), 0);  // nothing left
}

TEST(Sntp, RequestLayout) {
    uint8_t req[cloud::kSntpRequestLen];
    cloud::sntp_build_request(0xE1234567, 0x89ABCDEF, req);
    // 0x0B is leap indicator 0, version 1 and mode 3, a client request. The transmit timestamp
    // sits big-endian at offset 40 and everything between is zero.
    EXPECT_EQ(req[0], 0x0B);
    EXPECT_EQ(cloud::get_be32(req, 40), 0xE1234567u);
    EXPECT_EQ(cloud::get_be32(req, 44), 0x89ABCDEFu);
    EXPECT_EQ(cloud::kSntpRequestLen, 48u);
    for (size_t i = 1; i < 40; ++i)
        EXPECT_EQ(req[i], 0) << i;
}

TEST(Sntp, ReplyChecks) {
    using V = cloud::SntpVerdict;
    uint8_t req[cloud::kSntpRequestLen];
    cloud::sntp_build_request(0xE0000001, 0x12345678, req);
    // One day after the build, in NTP seconds. The row "a day before the build" subtracts two days
    // from it.
    const uint32_t after_build = uint32_t(iot_build_day() + cloud::kNtpUnixOffset + 86400);
    // The defaults describe an acceptable reply, so each row changes only what it tests. Seconds
    // of 0 stand for after_build.
    struct Reply {
        uint8_t mode = 4;
        bool echo = true;
        uint8_t leap = 0, stratum = 2;
        uint32_t seconds = 0, fraction = 0;
    };
    auto reply = [&](Reply p) {
        std::vector<uint8_t> r(48, 0);
        // Leap indicator in the top two bits, version 1, mode in the low three: the defaults give
        // 0x0C, leap 3 gives 0xCC.
        r[0] = uint8_t(p.leap << 6 | 0x08 | p.mode);
        r[1] = p.stratum;
        // A server copies the request's transmit timestamp (offset 40) into the originate field
        // (offset 24); without the copy the field stays zero and the reply is not ours.
        if (p.echo)
            memcpy(r.data() + 24, req + 40, 8);
        cloud::put_be32(r.data(), 40, p.seconds ? p.seconds : after_build);
        cloud::put_be32(r.data(), 44, p.fraction);
        return r;
    };
    // Cleared by hand, because the builder replaces seconds of 0 with after_build.
    std::vector<uint8_t> zero_time = reply({});
    memset(zero_time.data() + 40, 0, 8);
    struct {
        const char *name;
        std::vector<uint8_t> bytes;
        size_t len;
        V want;
    } cases[] = {
        {"server", reply({}), 48, V::kAccept},
        {"broadcast", reply({.mode = 5}), 48, V::kAccept},
        {"leap second announced", reply({.leap = 1}), 48, V::kAccept},
        {"client mode", reply({.mode = 3}), 48, V::kBadMode},
        {"short", reply({}), 47, V::kShort},
        {"forged: originate does not echo", reply({.echo = false}), 48, V::kNotOurs},
        {"kiss-of-death: stratum 0", reply({.stratum = 0}), 48, V::kUnsynchronised},
        {"leap indicator 3: not synchronised", reply({.leap = 3}), 48, V::kUnsynchronised},
        {"zero transmit timestamp", zero_time, 48, V::kNoTime},
        {"a day before the build", reply({.seconds = after_build - 2 * 86400}), 48, V::kTooEarly},
        {"1900", reply({.seconds = 1, .fraction = 1}), 48, V::kTooEarly},
    };
    for (auto &c : cases)
        EXPECT_EQ(cloud::sntp_check_reply(c.bytes.data(), c.len, req), c.want) << c.name;
}

} // namespace
