/*
 * Post-update backup: the shell steps it takes (the sandbox records those that would change the
 * machine, as the box would run them), when it reports success, and the once-only check after a restart.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/config.h"
#include "update/update.h"
#include "update_env.h"

using namespace update_test;

namespace {

/* The commands recorded since the log was last cleared, without their time stamps. */
std::vector<std::string> recorded() {
    std::vector<std::string> out;
    std::string log = read_file("/.host/commands.log"), line;
    for (char c : log) {
        if (c != '\n') {
            line += c;
            continue;
        }
        // An entry is a stamp, a space, then the command: "12 umount /x" becomes "umount /x". If
        // there is no space, npos + 1 wraps to 0 and the whole line is kept.
        out.push_back(line.substr(line.find(' ') + 1));
        line.clear();
    }
    return out;
}

// rfind with position 0 can match only at the start of a command, so the prefix "mount" does not
// match a recorded "umount /x".
bool recorded_one(const std::string &prefix) {
    for (const auto &c : recorded())
        if (c.rfind(prefix, 0) == 0) return true;
    return false;
}

class Recovery : public ::testing::Test {
protected:
    // The program and the image are both needed for a successful backup, so a test provokes a
    // failure by removing one of them. The log is dropped first so that recorded() returns only
    // the commands of the running test.
    void SetUp() override {
        remove_path("/.host/commands.log");
        write_file("/sdcard/iot/bin/iotSvr", "program");
        write_file("/run/runsysfs.ubi", "image");
        write_file("/iot/log/20261220/08.log", "old lines");
    }
    // The sandbox root is shared by the whole binary, so trees left here would be visible to later
    // tests.
    void TearDown() override {
        remove_path("/sdcard");
        remove_path("/run");
    }
};

TEST_F(Recovery, BackupSteps) {
    EXPECT_EQ(ota_opencpu_recovery_handle(), 2);
    const std::vector<std::string> machine = {"umount", "mount", "mkfs.ubifs", "ubiformat", "umount"};
    std::vector<std::string> seen;
    // Only the first word is kept, and the vectors are compared in order with repeats, so umount
    // must be both the first and the last step.
    for (const auto &c : recorded()) seen.push_back(c.substr(0, c.find(' ')));
    EXPECT_EQ(seen, machine);
    EXPECT_TRUE(recorded_one("mkfs.ubifs -r /sdcard/ -o /run/fs.ubifs -m 2048 -e 126976 -c 2146 -F"));
    EXPECT_TRUE(recorded_one("ubiformat /dev/mtd16 -f /run/runsysfs.ubi"));
    EXPECT_FALSE(exists("/iot/log/20261220")) << "logs cleared";
    EXPECT_FALSE(exists("/run/runsysfs.ubi")) << "image removed after the format";
}

TEST_F(Recovery, FailsWithoutTheProgramOrTheImage) {
    remove_path("/sdcard/iot/bin/iotSvr");
    EXPECT_EQ(ota_opencpu_recovery_handle(), 0);
    EXPECT_FALSE(recorded_one("mkfs.ubifs"));
    EXPECT_FALSE(recorded_one("ubiformat"));

    write_file("/sdcard/iot/bin/iotSvr", "program");
    remove_path("/run/runsysfs.ubi");
    // Clears the first half's commands, so the checks below see only the run without an image.
    remove_path("/.host/commands.log");
    EXPECT_EQ(ota_opencpu_recovery_handle(), 0);
    EXPECT_FALSE(recorded_one("ubiformat")) << "nothing to write to the backup partition";
    EXPECT_EQ(recorded().back().rfind("umount", 0), 0u) << "the system partition is released";
}

TEST_F(Recovery, RunsOnceAfterASelfUpdate) {
    set_systerm_backup(1);
    rp200_recovery_handle_loop(nullptr);
    EXPECT_TRUE(recorded_one("ubiformat"));
    EXPECT_EQ(get_systerm_backup(), 0);

    // With the log gone, an empty recorded() proves that the second call ran no recorded command.
    remove_path("/.host/commands.log");
    rp200_recovery_handle_loop(nullptr);
    EXPECT_TRUE(recorded().empty()) << "flag consumed";

    remove_path("/sdcard/iot/bin/iotSvr");
    set_systerm_backup(1);
    rp200_recovery_handle_loop(nullptr);
    EXPECT_EQ(get_systerm_backup(), 0) << "a failed backup is not retried";
}

} // namespace
