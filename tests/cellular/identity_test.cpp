/* Identity queries: length rules, nibble orders, MNC digits, the modem record and sn_list.txt. */
#include <cstring>
#include <string>

#include "bench.h"
#include "cellular/identity.h"
#include "core/entry.h"
#include "lib/zt_common_api/zt_common_api.h"

namespace cell_test {
namespace {

using Identity = CellTest;

TEST_F(Identity, ImeiAndIccidLengthRules) {
    struct Case {
        const char *key, *value;
        int expected;
    } cases[] = {
        {"imei", "1234567890", 0},
        {"imei", "12345678901", 11},
        {"imei", "866123456789012", 15},
        {"iccid", "1234567890", 0},
        {"iccid", "123456789012", 12},
        {"iccid", "1234567890123456789012345678", 28},
        {"iccid", "123456789012345678901234567890", 0},
    };
    for (const Case &c : cases) {
        ctl(std::string("set ") + c.key + " " + c.value);
        if (std::string(c.key) == "imei")
            restart_dms(); /* the IMEI is read once per start of the modem */
        char out[40] = {};
        int n = std::string(c.key) == "imei" ? get_imei(out) : get_iccid(out);
        EXPECT_EQ(n, c.expected) << c.key << " " << c.value;
        EXPECT_STREQ(out, c.expected ? c.value : "") << c.key << " " << c.value;
    }
}

// Nineteen digits fill nine and a half bytes. The spare half byte holds the filler, which is shown
// as F, so the text has 20 characters.
TEST_F(Identity, IccidLowNibbleFirstWithFillerShownAsF) {
    ctl("set iccid 8901234567890123456");
    char out[32] = {};
    ASSERT_EQ(ZT_SIM_GetICCID(out, sizeof out), 0);
    EXPECT_STREQ(out, "8901234567890123456F");
    // Eight bytes hold seven digits and the terminator. The call still returns 0, so a caller
    // cannot tell from the result that the number was cut.
    char small[8] = {};
    ASSERT_EQ(ZT_SIM_GetICCID(small, sizeof small), 0);
    EXPECT_STREQ(small, "8901234") << "stops when the buffer less one byte is full";
    EXPECT_EQ(ZT_SIM_GetICCID(nullptr, 8), -1);
}

TEST_F(Identity, ImsiDigitsAndRetries) {
    for (const char *imsi : {"460001234567890", "31026012345678"}) {
        ctl(std::string("set imsi ") + imsi);
        char out[20] = {};
        EXPECT_EQ(get_imsi(out), static_cast<int>(std::strlen(imsi))) << imsi;
        EXPECT_STREQ(out, imsi);
    }
    ctl("sim remove");
    // Requests are counted as a difference, because the reads of the loop above used the same
    // request.
    int reads = qmi_count("REQ uim 32");
    char out[20] = {};
    EXPECT_EQ(get_imsi(out), 0);
    EXPECT_EQ(qmi_count("REQ uim 32") - reads, 3) << "three tries";
}

// The digit count of the MNC comes from mnc3 and not from its value: 0 with two digits gives "00",
// 260 with three gives "260". The record, the integer getters and the network name query must
// agree on it.
TEST_F(Identity, ServingCellMccMncDigitsAndValues) {
    struct Case {
        int mcc, mnc;
        bool mnc3;
        const char *mcc_text, *mnc_text;
    } cases[] = {{460, 0, false, "460", "00"}, {310, 260, true, "310", "260"}, {234, 15, false, "234", "15"}};
    for (const Case &c : cases) {
        ctl("set mcc " + std::to_string(c.mcc));
        ctl("set mnc " + std::to_string(c.mnc));
        ctl(std::string("set mnc3 ") + (c.mnc3 ? "1" : "0"));
        zt_cellinfo_s_type cell{};
        ASSERT_EQ(ZT_NW_GetCurrCellInfo(&cell), 0);
        EXPECT_STREQ(cell.mcc, c.mcc_text);
        EXPECT_STREQ(cell.mnc, c.mnc_text);
        // The start values differ from the expected ones, so an output that is never written fails
        // the comparison.
        int mcc = -1, mnc = -1, id = -1, lac = -1, rssi = 0;
        ASSERT_EQ(get_lte_cellinfo(&mcc, &mnc, &id, &lac, &rssi), 1);
        EXPECT_EQ(mcc, c.mcc);
        EXPECT_EQ(mnc, c.mnc);
        EXPECT_EQ(id, 301) << "physical cell identity";
        EXPECT_EQ(lac, 0x2A1F) << "tracking-area code";
        EXPECT_EQ(rssi, -95) << "RSRP in dBm";
        char name[32] = {}, mcc_t[8] = {}, mnc_t[8] = {};
        ASSERT_EQ(ZT_NW_GetNetworkNameMccMnc(name, sizeof name, mcc_t, sizeof mcc_t, mnc_t, sizeof mnc_t), 0);
        EXPECT_STREQ(mnc_t, c.mnc_text);
        EXPECT_STREQ(name, "CHINA MOBILE");
        ASSERT_EQ(get_lte_mccmnc(&mcc, &mnc), 1);
        EXPECT_EQ(mnc, c.mnc);
    }
}

TEST_F(Identity, NetworkWithoutLteCellLeavesTheRecordAndGivesZeros) {
    ctl("set lte_cell 0");
    zt_cellinfo_s_type cell;
    // Each byte becomes 0x55, so an untouched four-byte cell_id reads 0x55555555. The library call
    // succeeds without filling the record, while get_lte_cellinfo below writes zeros.
    std::memset(&cell, 0x55, sizeof cell);
    EXPECT_EQ(ZT_NW_GetCurrCellInfo(&cell), 0);
    EXPECT_EQ(cell.cell_id, 0x55555555) << "record untouched";
    int mcc = 9, mnc = 9, id = 9, lac = 9, rssi = 9;
    EXPECT_EQ(get_lte_cellinfo(&mcc, &mnc, &id, &lac, &rssi), 1);
    EXPECT_EQ(mcc + mnc + id + lac + rssi, 0);
}

TEST_F(Identity, LoadImeiHandsTheImeiToTheLauncher) {
    ctl("set imei 866000111222333");
    restart_dms();
    load_imei();
    EXPECT_EQ(getimei(), 866000111222333ull);
}

TEST_F(Identity, SnListHasFourSeparatorsWithOrWithoutItems) {
    restart_dms();
    load_sn_info();
    EXPECT_EQ(read_file("/iot/conf/sn_list.txt"), "89860012345678901234;ZT23A0001234567;866123456789012;;");
    uint8_t info[MODEM_INFO_LEN];
    std::memset(info, 0xEE, sizeof info);
    get_modem_info(info);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(info), 15), "ZT23A0001234567");
    EXPECT_EQ(info[15], 0xEE) << "the text is copied without its terminator";
    EXPECT_EQ(info[32] | info[33] | info[34], 0);

    ctl("sim remove");
    ctl("set sn \"\"");
    ctl("set imei \"\"");
    restart_dms();
    load_sn_info();
    EXPECT_EQ(read_file("/iot/conf/sn_list.txt"), ";;;;");
}

// The printed length counts the filler, so 19 digits give 20 and 21 digits give 22. The result is
// only visible in the printed text, hence the two captures, each ended before the next begins.
TEST_F(Identity, PackedIccidTakesTheFirstTwentyCharacters) {
    ctl("set iccid 8986001234567890123");
    testing::internal::CaptureStdout();
    get_lte_iccid();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("## iccid_len 20 "), std::string::npos) << "19 digits and the filler: " << out;
    ctl("set iccid 898600123456789012345");
    testing::internal::CaptureStdout();
    get_lte_iccid();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("## iccid_len 22 "), std::string::npos) << out;
    EXPECT_NE(out.find("--->>> ccid_buf <<<---"), std::string::npos);
    EXPECT_NE(out.find("89 86 00 12 34 56 78 90"), std::string::npos) << out;
}

// The first character gives the high half and the second the low half, in either letter case. A
// character that is no hex digit counts as 0: 'g','1' gives 0x01 and 'F','z' gives 0xF0.
TEST_F(Identity, Char2hexMapsEachCharacter) {
    struct Case {
        char hi, lo;
        uint8_t out;
    } cases[] = {{'0', '0', 0x00}, {'8', '9', 0x89}, {'a', 'F', 0xAF}, {'f', 'f', 0xFF}, {'g', '1', 0x01},
                 {'F', 'z', 0xF0}};
    for (const Case &c : cases)
        EXPECT_EQ(char2hex(c.hi, c.lo), c.out) << c.hi << c.lo;
}

} // namespace
} // namespace cell_test
