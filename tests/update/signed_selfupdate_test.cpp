/*
 * The serial self-update as the simulated bike sends it over the GD32 link (`bike selfupdate`)
 * to a box with a provisioned key: the signature beside the library (FILE.sig) or the one named
 * with `sig` travels after the image and decides the box's check.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cloud/cloud_commands.h"
#include "core/config.h"
#include "core/ini.h"
#include "sim/world/world.h"
#include "support/programs.h"
#include "tests/links/bike_bench.h"

namespace {

using links_test::ctl;

class SignedSelfUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        links_test::reset_bench();
        ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
        const char *root = getenv("IOT_ROOT"); /* the bench's sandbox */
        ASSERT_TRUE(root && std::string(root).rfind("/tmp/", 0) == 0) << (root ? root : "no IOT_ROOT");
        root_ = std::string(root) + "/";
        ASSERT_TRUE(sim::World::create_tree(root_)) << "the default settings file";
        ASSERT_EQ(chdir(root_.c_str()), 0); /* the settings file is relative to the root */
        ASSERT_EQ(init_iotconfig(), 1);
        std::filesystem::create_directories(root_ + "sign");
        ASSERT_EQ(sign("keygen " + root_ + "sign/secret.key " + root_ + "iot/conf/update.pub"), 0);
        ASSERT_EQ(iniSetString(IOT_CFG_SECTION, "UpdateKeyFile", "/iot/conf/update.pub"), 1);
        lib_ = root_ + "sign/lib.so";
        std::filesystem::copy_file(CRASHING_IOTSVR, lib_);
        std::ofstream(root_ + "iot/conf/libiot.ini") << "/iot/lib/libIotSvr.so";
    }
    void TearDown() override {
        set_ota_mode(0);
        if (root_.empty()) return; /* SetUp stopped before the sandbox was known */
        iniSetString(IOT_CFG_SECTION, "UpdateKeyFile", nullptr);
        iniFileFree(); /* the other bench tests run without loaded settings */
        std::filesystem::remove_all(root_ + "sign");
        std::filesystem::remove(root_ + "iot/conf/update.pub");
        std::filesystem::remove(root_ + "iot/lib/libIotSvrEx.so");
        std::filesystem::remove(root_ + "iot/conf/libiot.ini");
        if (chdir(cwd_) != 0) ADD_FAILURE() << "back to " << cwd_;
    }
    static std::string slurp(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static int sign(const std::string &args) {
        const std::string tool = iot_test::program_command(std::string(IOT_BUILD_DIR) + "/tools/sign/iot-sign");
        return system((tool + " " + args + " >/dev/null 2>&1").c_str());
    }
    /* Sends the library with the extra arguments; the sender's status once it has finished. */
    std::string self_update(const std::string &args) {
        const std::string r = ctl("selfupdate " + lib_ + " baud 460800" + args);
        if (r.rfind("OK", 0) != 0) return r;
        std::string status;
        links_test::eventually([&] {
            status = ctl("selfupdate status");
            return status.find("sending") == std::string::npos;
        }, 120000);
        return status;
    }
    std::string root_, lib_;
    char cwd_[512];
};

TEST_F(SignedSelfUpdate, TheSignatureBesideTheLibraryDecidesTheCheck) {
    ASSERT_EQ(sign("sign " + root_ + "sign/secret.key " + lib_), 0);
    std::filesystem::copy_file(CRASHING_IOTSVR, root_ + "sign/other.so");
    std::filesystem::resize_file(root_ + "sign/other.so", std::filesystem::file_size(lib_) - 1);
    ASSERT_EQ(sign("sign " + root_ + "sign/secret.key " + root_ + "sign/other.so"), 0);
    struct Case {
        const char *what;
        std::string args;
        bool keep_sig_beside; /* lib.so.sig stays */
        const char *status;
    } cases[] = {
        {"the signature of another image", " sig " + root_ + "sign/other.so.sig", true, "OK failed check answered 8"},
        {"no signature", "", false, "OK failed check answered 8"},
    };
    for (const Case &c : cases) {
        if (!c.keep_sig_beside) std::filesystem::rename(lib_ + ".sig", root_ + "sign/kept.sig");
        EXPECT_EQ(self_update(c.args), c.status) << c.what;
        EXPECT_FALSE(std::filesystem::exists(root_ + "iot/lib/libIotSvrEx.so")) << c.what;
        EXPECT_EQ(slurp(root_ + "iot/conf/libiot.ini"), "/iot/lib/libIotSvr.so") << c.what;
        if (!c.keep_sig_beside) std::filesystem::rename(root_ + "sign/kept.sig", lib_ + ".sig");
    }
    EXPECT_EQ(self_update(""), "OK done check=2") << "lib.so.sig beside the library";
    EXPECT_TRUE(slurp(root_ + "iot/lib/libIotSvrEx.so") == slurp(lib_));
    EXPECT_EQ(slurp(root_ + "iot/conf/libiot.ini"), "/iot/lib/libIotSvrEx.so");
}

} // namespace
