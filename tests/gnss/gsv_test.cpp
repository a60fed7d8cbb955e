/*
 * GSV cycle, satellite list and signal figure: sentences reach the collector through the
 * session's event callback, the list is read back through the exported queries.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gnss_bench.h"

namespace {

using namespace gnss_test;

/* A GSV sentence "n of total" with the given (prn, snr) satellites (snr "" = not tracked). */
std::string gsv(int total, int n, int in_view, const std::vector<std::pair<int, std::string>> &sats) {
    std::string body = "GPGSV," + std::to_string(total) + "," + std::to_string(n) + "," + std::to_string(in_view);
    for (auto &[prn, snr] : sats)
        body += "," + std::to_string(prn) + ",45,100," + snr;
    return sentence(body);
}

std::vector<std::string> listed() {
    gps_snr_list list;
    std::vector<std::string> out;
    if (!iot_get_gps_snr_data(&list))
        return {"no list"};
    for (int i = 0; i < list.count; ++i)
        out.push_back(std::string(list.sat[i].prn) + ":" + list.sat[i].snr);
    return out;
}

TEST_F(GnssTest, CycleOfThreeWithNineInViewListsTheStrongOnes) {
    gps_module_ctl(1);
    ASSERT_TRUE(feed(gsv(3, 1, 9, {{1, "35"}, {2, "20"}, {3, ""}, {4, "41"}})));
    EXPECT_EQ(listed(), std::vector<std::string>{"no list"}) << "nothing before the cycle completes";
    ASSERT_TRUE(feed(gsv(3, 2, 9, {{5, "21"}, {6, "19"}, {7, "50"}, {8, "33"}})));
    /* The last sentence carries one satellite more than the count in view allows: not read. */
    ASSERT_TRUE(feed(gsv(3, 3, 9, {{9, "44"}, {10, "48"}})));
    EXPECT_EQ(listed(), (std::vector<std::string>{"1:35", "4:41", "5:21", "7:50", "8:33", "9:44"}));
    EXPECT_EQ(iot_get_gps_snr_num(35), 3);
    EXPECT_EQ(iot_get_gps_snr_num(0), 6);
    parse_slots();
    EXPECT_EQ(gnss::model_snapshot().gps_snr_num, 50 + 44 + 41 + 35);
    EXPECT_EQ(listed(), listed()) << "reading leaves the cycle as it is";
}

TEST_F(GnssTest, CycleRestartsAndOnlyCompleteCyclesCount) {
    gps_module_ctl(1);
    ASSERT_TRUE(feed(gsv(1, 1, 2, {{1, "30"}, {2, "31"}})));
    ASSERT_EQ(listed(), (std::vector<std::string>{"1:30", "2:31"}));
    struct Step {
        std::string why, text;
    } steps[] = {
        {"1 of 2", gsv(2, 1, 5, {{11, "40"}, {12, "40"}, {13, "40"}, {14, "40"}})},
        {"1 of 2 again restarts", gsv(2, 1, 5, {{21, "42"}, {22, "42"}, {23, "42"}, {24, "42"}})},
        {"wrong checksum", gsv(2, 2, 5, {{99, "60"}}).replace(1, 1, "X")},
        {"sentence 2 without 1 after a break", gsv(3, 2, 9, {{31, "50"}})},
    };
    for (auto &s : steps) {
        ASSERT_TRUE(feed(s.text)) << s.why;
        EXPECT_EQ(listed(), (std::vector<std::string>{"1:30", "2:31"})) << s.why;
    }
    ASSERT_TRUE(feed(gsv(2, 1, 5, {{21, "42"}, {22, "42"}, {23, "42"}, {24, "42"}})));
    ASSERT_TRUE(feed(gsv(2, 2, 5, {{25, "43"}})));
    EXPECT_EQ(listed(), (std::vector<std::string>{"21:42", "22:42", "23:42", "24:42", "25:43"}));
}

TEST_F(GnssTest, CountsBeyondTheSlotsAndTheListAreNeverStored) {
    gps_module_ctl(1);
    /* A cycle that claims 13 sentences never fits the 12 slots: it is dropped, the last
     * complete cycle stays. */
    ASSERT_TRUE(feed(gsv(1, 1, 1, {{1, "30"}})));
    for (int n = 1; n <= 13; ++n)
        ASSERT_TRUE(feed(gsv(13, n, 52, {{n, "40"}, {n + 100, "40"}, {n + 200, "40"}, {n + 300, "40"}})));
    EXPECT_EQ(listed(), (std::vector<std::string>{"1:30"}));
    /* Twelve sentences of four strong satellites: 48 candidates, the list stops at 32. */
    for (int n = 1; n <= 12; ++n)
        ASSERT_TRUE(feed(gsv(12, n, 48, {{n, "40"}, {n + 20, "41"}, {n + 40, "42"}, {n + 60, "43"}})));
    EXPECT_EQ(listed().size(), size_t(GPS_SNR_LIST_MAX));
    /* A count in view larger than one sentence can carry reads at most four from it. */
    ASSERT_TRUE(feed(gsv(1, 1, 30, {{7, "45"}, {8, "46"}, {9, "47"}, {10, "48"}})));
    EXPECT_EQ(listed().size(), 4u);
}

TEST_F(GnssTest, ListFailsOnAMalformedCycleAndTheFigureStays) {
    gps_module_ctl(1);
    ASSERT_TRUE(feed(gsv(1, 1, 3, {{1, "30"}, {2, "31"}, {3, "32"}})));
    parse_slots();
    ASSERT_EQ(gnss::model_snapshot().gps_snr_num, 93);
    /* Says four in view but carries two: the third satellite's fields are missing. */
    ASSERT_TRUE(feed(sentence("GPGSV,1,1,4,1,45,100,50,2,45,100,50")));
    EXPECT_EQ(iot_get_gps_snr_data(nullptr), 0);
    EXPECT_EQ(listed(), std::vector<std::string>{"no list"});
    EXPECT_EQ(iot_get_gps_snr_num(0), 0);
    parse_slots();
    EXPECT_EQ(gnss::model_snapshot().gps_snr_num, 93);
}

} // namespace
