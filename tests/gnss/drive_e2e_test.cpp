/*
 * End to end: the whole box (launcher and library) with a real mosquitto and the simulated
 * world; the GNSS peer replays a recorded drive and the telemetry seen on the broker carries
 * its moving position instead of the serving cell.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "box_bench.h"
#include "support/namespace.h"

namespace {

TEST(DriveE2E, ReplayedDriveMovesTheTelemetryPosition) {
    ASSERT_TRUE(iot_test::in_private_network()) << "needs a private network namespace";
    cloud_test::BoxBench bench;
    ASSERT_TRUE(bench.ok()) << bench.why();
    std::string file = std::string(IOT_SOURCE_DIR) + "/tests/data/nmea/haicom-305N.log";
    ASSERT_EQ(bench.world().control("gnss replay " + file + " speed 2").substr(0, 9), "OK epochs");

    std::set<std::pair<int32_t, int32_t>> positions;
    cloud::TelemetryFields f;
    for (int i = 0; i < 8 && positions.size() < 2; ++i) {
        ASSERT_TRUE(bench.next_telemetry(&f, 60)) << "no telemetry within 60 s\n" << bench.launcher_log();
        if (f.latitude == -1)
            continue; /* the capture starts without a fix */
        /* Near 27.21 S 153.05 E, and the cell fields all ones beside a fix. */
        EXPECT_NEAR(f.latitude, -27210800, 1000);
        EXPECT_NEAR(f.longitude, 153052200, 1000);
        EXPECT_LT(f.altitude, 20);
        EXPECT_EQ(f.mcc, -1);
        EXPECT_EQ(f.cell_id, -1);
        EXPECT_EQ(f.tac, -1);
        positions.insert({f.latitude, f.longitude});
    }
    EXPECT_GE(positions.size(), 2u) << "the position moved between records";
}

} // namespace
