/* Shared bench of the update tests (see update_env.h). */
#include "update_env.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "core/config.h"
#include "core/ini.h"
#include "core/device_table.h"
#include "platform/host/os/iot_os.h"
#include "sim/world/world.h"
#include "support/programs.h"
#include "support/sandbox.h"

namespace update_test {
namespace {

/* Never destroyed: the box's link threads may still send while the process exits. */
std::mutex &g_mu = *new std::mutex;
// Filled by record() and emptied by take_sent(), both holding g_mu because sends can come from
// other threads.
std::vector<Sent> &g_sent = *new std::vector<Sent>;

// The bytes are copied, so an entry does not depend on the caller's buffer. A length of zero or
// less still adds an entry, with no bytes.
void record(int link, const std::string &topic, const uint8_t *b, int n) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_sent.push_back({link, topic, std::vector<uint8_t>(b, b + (n > 0 ? n : 0))});
}

// The comma expression records first and then returns n, so the caller is told that the full
// length went out.
int to_ecu(const uint8_t *d, int n) { return record(0, "", d, n), n; }
int to_gd32(const uint8_t *d, int n) { return record(1, "", d, n), n; }
int to_ble(const uint8_t *d, int n) { return record(2, "", d, n), n; }
int post(const char *topic, const char *payload, int n) {
    record(-1, topic, reinterpret_cast<const uint8_t *>(payload), n);
    return 1;
}

// Value initialisation leaves the slots not set here null.
dev_opencpu_ops make_table() {
    dev_opencpu_ops t{};
    t.mqtt_post = post;
    t.send_to_bluetooth = to_ble;
    t.send_to_GD32 = to_gd32;
    t.send_to_ECU = to_ecu;
    return t;
}
const dev_opencpu_ops kTable = make_table();
// The empty third function is what makes sleeps return at once.
const IotClockSeam kSeam{nullptr, nullptr, [](uint32_t) {}};

class UpdateEnv : public ::testing::Environment {
public:
    // The order matters: the world is built on the sandbox's path, and the working directory,
    // clock seam and configuration are ready before the device table is registered. A failed
    // ASSERT leaves SetUp at once, skipping the later steps.
    void SetUp() override {
        sandbox = std::make_unique<iot_test::SandboxRoot>();
        world = std::make_unique<sim::World>(sandbox->path());
        ASSERT_TRUE(world->start({"modem"}));
        ASSERT_EQ(chdir(sandbox->path().c_str()), 0);
        iot_clock_set_seam(&kSeam);
        init_iotconfig();
        dev_opencpu_register(&kTable);
    }
    // The world stops before the sandbox it runs in goes away, and the process leaves that
    // directory before it is released.
    void TearDown() override {
        iot_clock_set_seam(nullptr);
        if (world) world->stop();
        world.reset();
        if (chdir("/") != 0) return;
        sandbox.reset();
    }
    // Declared before world so that, if TearDown returns early, member destruction still takes the
    // world down first.
    std::unique_ptr<iot_test::SandboxRoot> sandbox;
    std::unique_ptr<sim::World> world;
};

// GoogleTest owns and deletes the environment; this pointer only borrows it. The path and file
// helpers below need the sandbox, so they work only between its SetUp and TearDown.
UpdateEnv *g_env = static_cast<UpdateEnv *>(::testing::AddGlobalTestEnvironment(new UpdateEnv));

} // namespace

const std::string &root() { return g_env->sandbox->path(); }
std::string at(const std::string &device_path) { return root() + device_path; }
void write_file(const std::string &device_path, const std::string &content) { g_env->sandbox->write(device_path, content); }
std::string read_file(const std::string &device_path) { return g_env->sandbox->read(device_path); }
bool exists(const std::string &device_path) { return g_env->sandbox->exists(device_path); }
// Handles a file or a whole tree. A missing path is no error, and the error_code overload reports
// failures without throwing; the result is dropped.
void remove_path(const std::string &device_path) {
    std::error_code ec;
    std::filesystem::remove_all(at(device_path), ec);
}

std::vector<Sent> take_sent() {
    std::lock_guard<std::mutex> lock(g_mu);
    std::vector<Sent> out;
    // Swapping under the lock hands over and empties the list in one step, so a send arriving
    // meanwhile lands in the next call's result.
    out.swap(g_sent);
    return out;
}

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

namespace {

int iot_sign(const std::string &args) {
    const std::string tool = iot_test::program_command(std::string(IOT_BUILD_DIR) + "/tools/sign/iot-sign");
    return system((tool + " " + args + " >/dev/null 2>&1").c_str());
}

} // namespace

SigningKey::SigningKey() {
    // Writing a file creates the directory that keygen puts the secret key in.
    write_file("/sign/.keep", "");
    // The tool gets host paths through at(), while the setting holds the device path. It is
    // written only if keygen succeeded.
    ok_ = iot_sign("keygen " + at("/sign/secret.key") + " " + at("/iot/conf/update.pub")) == 0 &&
          iniSetString(IOT_CFG_SECTION, "UpdateKeyFile", "/iot/conf/update.pub") == 1;
}

SigningKey::~SigningKey() {
    iniSetString(IOT_CFG_SECTION, "UpdateKeyFile", nullptr);
    remove_path("/sign");
    remove_path("/iot/conf/update.pub");
}

bool SigningKey::sign_file(const std::string &path, const std::string &sig_path) const {
    return iot_sign("sign " + at("/sign/secret.key") + " " + path + (sig_path.empty() ? "" : " " + sig_path)) == 0;
}

std::string SigningKey::signature_of(const std::string &content) const {
    const std::string file = at("/sign/content");
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // iot-sign reads it.
    std::ofstream(file, std::ios::binary) << content;
    return sign_file(file) ? slurp(file + ".sig") : "";
}

} // namespace update_test
