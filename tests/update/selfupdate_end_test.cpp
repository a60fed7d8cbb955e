/*
 * How a serial self-update from the simulated bike ends when it does not end in a restart:
 * the simulator refuses at once a file the box's area cannot hold, and a transfer the box
 * refuses turns its update mode off again, so the bike polling resumes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cloud/cloud_commands.h"
#include "tests/links/bike_bench.h"
#include "update/serial_upgrade.h"

namespace {

using links_test::ctl;

class SelfUpdateEnd : public ::testing::Test {
protected:
    void SetUp() override {
        links_test::reset_bench();
        const char *root = getenv("IOT_ROOT");
        ASSERT_TRUE(root && *root) << "the bench's sandbox";
        dir_ = std::string(root) + "/selfupdate-end";
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        set_ota_mode(0);
        std::filesystem::remove_all(dir_);
    }
    std::string file_of(size_t n, char c) {
        const std::string path = dir_ + "/lib-" + std::to_string(n) + ".so";
        std::ofstream(path, std::ios::binary) << std::string(n, c);
        return path;
    }
    std::string dir_;
};

TEST_F(SelfUpdateEnd, AFileThatCannotFitIsRefusedAtOnce) {
    /* with its 4 CRC bytes one byte too many */
    const std::string big = file_of(FIRMWARE_AREA_SIZE - 3, 'x');
    const std::string r = ctl("selfupdate " + big + " baud 460800");
    EXPECT_EQ(r.rfind("ERR", 0), 0u) << r;
    EXPECT_NE(r.find("does not fit"), std::string::npos) << r;
    EXPECT_NE(r.find(std::to_string(FIRMWARE_AREA_SIZE)), std::string::npos) << r;
    EXPECT_EQ(ctl("selfupdate status"), "OK idle");
    EXPECT_EQ(get_ota_mode(), 0) << "nothing reached the box";
}

TEST_F(SelfUpdateEnd, ARefusedTransferEndsUpdateMode) {
    /* the CRC matches, but it is no library: the check answers 8 */
    const std::string r = ctl("selfupdate " + file_of(3000, 'z') + " baud 460800");
    ASSERT_EQ(r.rfind("OK", 0), 0u) << r;
    std::string status;
    EXPECT_TRUE(links_test::eventually([&] {
        status = ctl("selfupdate status");
        return status.find("sending") == std::string::npos;
    }, 60000)) << status;
    EXPECT_NE(status.find("check answered 8"), std::string::npos) << status;
    EXPECT_TRUE(links_test::eventually([] { return get_ota_mode() == 0; }, 5000)) << "the box stayed in update mode";
}

} // namespace
