/* The BLE chip DFU: SLIP, the manifest, the object protocol against the simulated bootloader,
 * and whole updates with the hand-over of the BLE/MCU port. */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/ini.h"
#include "links/frame.h"
#include "links/link_api.h"
#include "platform/host/os/iot_os.h"
#include "support/sandbox.h"
#include "sim/ble/ble_chip.h"
#include "update/dfu.h"
#include "update/dfu_manifest.h"
#include "update/update.h"
#include "support/programs.h"

namespace dfu_test {
namespace {

using Bytes = std::vector<uint8_t>;

/* One root for the binary with the simulated BLE chip on the BLE/MCU port and the link
 * started on it. */
struct World {
    iot_test::SandboxRoot root;
    sim::BleChip chip;
    // The chip has to run before init_mcu_usart, because the link opens the pseudo-terminal that
    // the chip puts under the root. The root is the first member, so its path exists when this
    // body runs.
    World() {
        EXPECT_TRUE(chip.start(root.path()));
        EXPECT_EQ(init_mcu_usart(), 1);
    }
};
// Built on the first call and shared by every test of the binary. Images, settings and mode of the
// chip therefore carry over from one test to the next unless a test puts them back.
World &world() {
    static World *w = new World; /* lives as long as the link threads that use its port */
    return *w;
}

/* Sleeps of the code under test are recorded and cut to 20 ms. A long one (the box's pause
 * while the chip restarts, the time its last unawaited answer has to arrive) first waits until
 * the chip has handled all the box sent, as the real pause outlasts the chip's answers. */
std::vector<uint32_t> g_sleeps;
std::mutex g_sleeps_mu;
bool eventually(const std::function<bool()> &pred);
void record_sleep(uint32_t ms) {
    {
        std::lock_guard<std::mutex> lk(g_sleeps_mu);
        g_sleeps.push_back(ms);
    }
    if (ms >= 1000)
        eventually([] { return world().chip.handled_all(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(ms < 20 ? ms : 20));
}
struct SkipSleeps {
    IotClockSeam seam{nullptr, nullptr, record_sleep};
    SkipSleeps() {
        std::lock_guard<std::mutex> lk(g_sleeps_mu);
        g_sleeps.clear();
        iot_clock_set_seam(&seam);
    }
    ~SkipSleeps() { iot_clock_set_seam(nullptr); }
    std::vector<uint32_t> sleeps() {
        std::lock_guard<std::mutex> lk(g_sleeps_mu);
        return g_sleeps;
    }
};

// The standard fixes the sequence of mt19937 for a given seed, so the same n and seed give the
// same bytes on each run. Different seeds keep init packet and firmware apart in the comparisons.
Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b) x = uint8_t(rng());
    return b;
}

/* Writes a zip package below the root; entries are (name, bytes). */
std::string make_package(const std::string &device_path, const std::vector<std::pair<std::string, Bytes>> &entries) {
    // The archive is written at the host path inside the sandbox, but the caller gets the device
    // path back, which is what the code under test takes.
    std::string path = world().root(device_path);
    int err = 0;
    // ZIP_TRUNCATE drops the content of an existing archive, so a test can reuse one name for
    // several packages without old entries showing through.
    zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    // libzip reads the source buffers only in zip_close, and the 0 given to zip_source_buffer
    // leaves their ownership here. The copies must therefore live, at a fixed address, until after
    // that call.
    std::vector<std::unique_ptr<Bytes>> keep;
    for (auto &[name, data] : entries) {
        keep.push_back(std::make_unique<Bytes>(data));
        zip_source_t *src = zip_source_buffer(z, keep.back()->data(), keep.back()->size(), 0);
        EXPECT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
    }
    EXPECT_EQ(zip_close(z), 0);
    return device_path;
}

/* Waits for pred (the last execute is not awaited by the box), up to 20 s on a loaded machine. */
bool eventually(const std::function<bool()> &pred) {
    for (int i = 0; i < 2000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pred();
}

/* The chip's images once the last one holds last_size bytes. */
std::vector<sim::DfuBootloader::Image> images_when_done(size_t count, size_t last_size) {
    sim::BleChip &chip = world().chip;
    // The result of the wait is dropped on purpose: after a timeout the caller gets the images as
    // they are and its own assertions show the difference. back() is reached only when the count
    // matches, so count must be at least 1.
    eventually([&] {
        auto im = chip.dfu_images();
        return im.size() == count && im.back().firmware.size() == last_size;
    });
    return chip.dfu_images();
}

std::string chip(const std::string &line) { return world().chip.control_line(line); }

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// bin_file stands before dat_file because the parser insists on that order; the Manifest test has
// the reversed pair refused.
std::string app_manifest(const char *kind = "application") {
    return std::string("{\"manifest\": {\"") + kind + "\": {\"bin_file\": \"app.bin\", \"dat_file\": \"app.dat\"}}}";
}

/* The transfer alone: the BLE/MCU link lets go of the port, the chip runs its bootloader
 * (fresh, default settings) and the DFU port is open on it. */
struct Transfer {
    uart_drv_t drv{"ttyHSL2", -1};
    Transfer() {
        world();
        // The link gives up the port before uart_slip_open takes it. With two readers on one
        // pseudo-terminal, each byte of an answer would reach only one of them.
        CloseMCUCom();
        // The reset goes first because it restores the defaults; done later it would undo the
        // images setting.
        EXPECT_EQ(chip("dfu reset"), "OK");
        EXPECT_EQ(chip("dfu images 1000"), "OK"); /* stays in its bootloader while tested */
        EXPECT_EQ(chip("dfu enter"), "OK");
        EXPECT_EQ(uart_slip_open(&drv), 0);
    }
    // Undoes the constructor in reverse: the DFU port is closed, the chip is led back to its
    // application, and only then does the link open the port, so that it meets a chip that
    // understands it.
    ~Transfer() {
        uart_slip_close(&drv);
        chip("dfu images 0"); /* back to the application */
        // The chip changes mode in its own time, hence the wait. After 2 s the teardown goes on
        // regardless, so that the link gets its port back in any case.
        eventually([] { return !world().chip.in_bootloader(); });
        chip("dfu reset");
        OpenMCUCom();
    }
};

TEST(Slip, EncodesEscapesAndDecodesUpToTheEnd) {
    // On the wire 0xC0 ends a frame, so inside it becomes DB DC, and the escape byte 0xDB becomes
    // DB DD. In the fourth case DB gives DB DD, DC stays, C0 gives DB DC, DD stays, and the end
    // byte makes seven bytes from four. An empty request is the end byte alone.
    struct Case {
        Bytes raw, wire;
    } cases[] = {
        {{0x01, 0x02}, {0x01, 0x02, 0xC0}},
        {{0xC0}, {0xDB, 0xDC, 0xC0}},
        {{0xDB}, {0xDB, 0xDD, 0xC0}},
        {{0xDB, 0xDC, 0xC0, 0xDD}, {0xDB, 0xDD, 0xDC, 0xDB, 0xDC, 0xDD, 0xC0}},
        {{}, {0xC0}},
    };
    for (const Case &c : cases) {
        uint8_t out[32];
        uint32_t n = 0;
        ASSERT_EQ(encode_slip(out, &n, c.raw.data(), uint32_t(c.raw.size())), 0);
        EXPECT_EQ(Bytes(out, out + n), c.wire);
        uint8_t back[32];
        ASSERT_EQ(decode_slip(back, sizeof back, &n, c.wire.data(), uint32_t(c.wire.size())), 0);
        EXPECT_EQ(Bytes(back, back + n), c.raw);
    }
    uint8_t d[4];
    // Starts at a value no decode here can give, so the 1 checked below must have been written by
    // the decoder.
    uint32_t n = 99;
    const Bytes trailing{0x05, 0xC0, 0x06, 0xC0};
    ASSERT_EQ(decode_slip(d, sizeof d, &n, trailing.data(), 4), 0);
    EXPECT_EQ(n, 1u) << "the frame ends at its first 0xC0";
    // Four ways to fail: no end byte, an escape followed by neither DC nor DD, input that stops
    // right after an escape, and five decoded bytes for the four of d.
    for (const Bytes &bad : {Bytes{0x01, 0x02}, Bytes{0xDB, 0x01, 0xC0}, Bytes{0x01, 0xDB}, Bytes{1, 2, 3, 4, 5, 0xC0}})
        EXPECT_EQ(decode_slip(d, sizeof d, &n, bad.data(), uint32_t(bad.size())), -1);
}

TEST(Slip, RequestsOverTheBufferAreRefused) {
    Transfer t;
    Bytes big(SLIP_MAX_REQUEST + 1, 0x11);
    // gtest allows one stderr capture at a time, so each CaptureStderr is closed by
    // GetCapturedStderr before the next one starts.
    testing::internal::CaptureStderr();
    EXPECT_NE(uart_slip_send(&t.drv, big.data(), uint32_t(big.size())), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot encode SLIP!"), std::string::npos);
    // The worst case at the limit: each 0xC0 doubles, so a request of SLIP_MAX_REQUEST bytes takes
    // twice that plus the end byte on the wire and must still be accepted.
    Bytes fits(SLIP_MAX_REQUEST, 0xC0);
    EXPECT_EQ(uart_slip_send(&t.drv, fits.data(), uint32_t(fits.size())), 0);
}

TEST(Manifest, ShapesKindsAndOrder) {
    // The nested metadata object is a permitted third member here, whereas the unknown member "x"
    // in an application object below gets the manifest refused.
    const std::string sdbl = "\"softdevice_bootloader\": {\"bin_file\": \"sb.bin\", \"dat_file\": \"sb.dat\", "
                             "\"info_read_only_metadata\": {\"bl_size\": 24576, \"sd_size\": 151016}}";
    // Kinds are 1 application, 2 bootloader, 3 softdevice and 4 softdevice with bootloader. A null
    // error means the manifest is accepted. Text that breaks off gives -3, three
    // softdevice_bootloader objects give -1, and a second top-level value after the object is
    // refused as incoherent.
    struct Case {
        std::string json;
        std::vector<std::pair<int, std::string>> images; /* kind, bin; empty: refused */
        const char *error;
    } cases[] = {
        {app_manifest(), {{1, "app.bin"}}, nullptr},
        {app_manifest("bootloader"), {{2, "app.bin"}}, nullptr},
        {app_manifest("softdevice"), {{3, "app.bin"}}, nullptr},
        {"{\"manifest\": {" + sdbl + ", \"application\": {\"bin_file\": \"a.bin\", \"dat_file\": \"a.dat\"}}}",
         {{4, "sb.bin"}, {1, "a.bin"}}, nullptr},
        {"{\"manifest\": {\"application\": {\"dat_file\": \"app.dat\", \"bin_file\": \"app.bin\"}}}", {},
         "Cannot find json DFU image object!"},
        {"{\"manifest\": {\"application\": {\"bin_file\": \"a\", \"dat_file\": \"b\", \"x\": \"c\"}}}", {},
         "Cannot find json DFU image object!"},
        {"{\"manifest\": {\"firmware\": {\"bin_file\": \"a\", \"dat_file\": \"b\"}}}", {}, "Cannot find json DFU image object!"},
        {"{\"manifest\": {}}", {}, "Cannot get json number of DFU images!"},
        {"{\"other\": {\"application\": {\"bin_file\": \"a\", \"dat_file\": \"b\"}}}", {}, "Cannot get json manifest object!"},
        {"{\"manifest\": {\"application\": {\"bin_file\": \"a\", \"dat_file\": \"b\"}}} []", {},
         "Incoherent json object structure detected!"},
        {"{\"manifest\": {\"application\": ", {}, "Cannot parse package manifest json (-3)!"},
        {"{\"manifest\": {" + sdbl + ", " + sdbl + ", " + sdbl + "}}", {}, "Cannot parse package manifest json (-1)!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        std::vector<dfu::ManifestImage> images;
        testing::internal::CaptureStderr();
        bool ok = dfu::parse_manifest(c.json.data(), c.json.size(), images);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.error == nullptr);
        if (c.error) {
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
            // A refused manifest is judged by the return value and the message; what is left in
            // images is not looked at.
            continue;
        }
        // Has to be an ASSERT, since the loop indexes both lists with the length of one.
        ASSERT_EQ(images.size(), c.images.size());
        for (size_t i = 0; i < images.size(); ++i) {
            EXPECT_EQ(images[i].kind, c.images[i].first);
            EXPECT_EQ(images[i].bin_file, c.images[i].second);
        }
    }
}

TEST(Transfer, SendsAnImageInMtuSizedWritesAndObjects) {
    Transfer t;
    // Sets the object size that the split rests on: 10000 bytes go out as 4096, 4096 and 1808.
    ASSERT_EQ(chip("dfu max-data 4096"), "OK");
    const Bytes init = random_bytes(140, 1);
    Bytes fw = random_bytes(10000, 2); /* three data objects */
    // 192 bytes are three full writes of 64, and each of those doubles to 128 bytes by escaping.
    std::fill(fw.begin(), fw.begin() + 192, 0xC0); /* writes that are escaped throughout */
    std::string pkg = make_package("/iot/conf/ble_app.zip", {{"manifest.json", text(app_manifest())}, {"app.bin", fw}, {"app.dat", init}});
    ASSERT_EQ(dfu_send_package(&t.drv, pkg.c_str()), 0);
    EXPECT_EQ(dfu_serial_mtu(), 131);
    auto images = images_when_done(1, fw.size());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].init, init);
    EXPECT_EQ(images[0].firmware, fw);
    /* a write request carries at most 64 data bytes: escaped throughout, opcode and end byte
     * included, 130 bytes, within the MTU */
    EXPECT_NE(chip("dfu status").find(" longest=130 "), std::string::npos) << chip("dfu status");
}

TEST(Transfer, BootloaderFaultsEndTheTransferWithTheirCode) {
    // Result 2 stands for an offset or CRC that does not match, 1 for the other failures. The last
    // number of a fail verb returns as the code in the message, so "dfu fail 6 8" ends in 0x8.
    struct Case {
        const char *fault;
        int result;
        const char *line;
    } cases[] = {
        {"dfu crc-skew 1", 2, "Invalid offset ("},
        {"dfu bad-crc 1", 2, "Invalid CRC (0x"},
        {"dfu bad-ping 1", 1, "Bad ping id!"},
        {"dfu fail 1 4", 1, "Bad result code (0x4)!"},
        {"dfu fail 6 8", 1, "Bad result code (0x8)!"},
        {"dfu max-command 16", 1, "Init packet too big!"},
        {"dfu mtu 4", 1, "MTU is too small to send data!"},
    };
    // The 40 bytes of init are chosen to exceed the 16 of the max-command case, so that one is
    // refused for its size.
    const Bytes init = random_bytes(40, 3), fw = random_bytes(600, 4);
    std::string pkg = make_package("/iot/conf/ble_fault.zip", {{"manifest.json", text(app_manifest())}, {"app.bin", fw}, {"app.dat", init}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        // A new Transfer for each case: the previous one has reset the chip on destruction, so no
        // fault reaches the next case. The fault itself must be set after this constructor, whose
        // reset would clear it.
        Transfer t;
        ASSERT_EQ(chip(c.fault), "OK");
        testing::internal::CaptureStderr();
        EXPECT_EQ(dfu_send_package(&t.drv, pkg.c_str()), c.result);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
    }
}

TEST(Transfer, PackageErrors) {
    const Bytes some = random_bytes(64, 5);
    // Each package lacks one thing: the manifest, the DAT entry, the BIN entry, or the content of
    // the DAT entry. An entry that is present but empty is told apart from a missing one by its
    // message.
    struct Case {
        std::vector<std::pair<std::string, Bytes>> entries;
        const char *line;
    } cases[] = {
        {{{"app.bin", some}}, "Cannot open package manifest file!"},
        {{{"manifest.json", text(app_manifest())}, {"app.bin", some}}, "Cannot open package DAT file!"},
        {{{"manifest.json", text(app_manifest())}, {"app.dat", some}}, "Cannot open package BIN file!"},
        {{{"manifest.json", text(app_manifest())}, {"app.dat", {}}, {"app.bin", some}}, "Invalid init packet!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        Transfer t;
        std::string pkg = make_package("/iot/conf/ble_bad.zip", c.entries);
        testing::internal::CaptureStderr();
        EXPECT_EQ(dfu_send_package(&t.drv, pkg.c_str()), 1);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.line), std::string::npos);
    }
    // The Transfers of the loop are gone by now, which matters because two at once would compete
    // for the same port.
    Transfer t;
    testing::internal::CaptureStderr();
    EXPECT_EQ(dfu_send_package(&t.drv, "/iot/conf/none.zip"), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot open ZIP package file!"), std::string::npos);
}

TEST(Transfer, BootloaderBeforeApplicationWithAPauseBetween) {
    Transfer t;
    const Bytes bl = random_bytes(700, 6), app = random_bytes(900, 7);
    // The manifest names the application first, yet the bootloader must arrive first. The expected
    // order thus comes from the kinds and not from the position in the text.
    std::string manifest = "{\"manifest\": {\"application\": {\"bin_file\": \"a.bin\", \"dat_file\": \"a.dat\"}, "
                           "\"bootloader\": {\"bin_file\": \"b.bin\", \"dat_file\": \"b.dat\"}}}";
    std::string pkg = make_package("/iot/conf/ble_two.zip", {{"manifest.json", text(manifest)}, {"a.bin", app}, {"a.dat", text("A")},
                                                              {"b.bin", bl}, {"b.dat", text("B")}});
    // Created after the Transfer, so the list holds only sleeps made while the package is sent.
    SkipSleeps skip;
    ASSERT_EQ(dfu_send_package(&t.drv, pkg.c_str()), 0);
    auto images = images_when_done(2, app.size());
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].firmware, bl);
    EXPECT_EQ(images[1].firmware, app);
    // Exactly one pause of 5000 ms for two images: it lies between them, with none before the
    // first or after the last.
    EXPECT_EQ(skip.sleeps(), (std::vector<uint32_t>{5000}));
}

/* The whole update over the BLE/MCU port: the link hands the port over and takes it back. */
/* Descriptors of this process open on the BLE/MCU port's pseudo-terminal. */
int descriptors_on_ble_port() {
    char target[256];
    // readlink adds no terminator, hence the byte kept free and the zero written below. A missing
    // or unreadable link gives -1, which the caller tells from a real count.
    ssize_t n = readlink(world().root("/dev/ttyHSL2").c_str(), target, sizeof target - 1);
    if (n <= 0) return -1;
    target[n] = 0;
    int count = 0;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
        char to[256];
        // A descriptor that is closed between listing and reading makes readlink fail and is
        // passed over. The descriptor that the iterator itself uses points to a directory and so
        // does not match.
        ssize_t m = readlink(e.path().c_str(), to, sizeof to - 1);
        if (m > 0 && std::string(to, size_t(m)) == target) ++count;
    }
    return count;
}

TEST(Update, SwitchesTheChipSendsThePackageAndGivesThePortBack) {
    World &w = world();
    const int descriptors = descriptors_on_ble_port(); /* the chip's own and the link's */
    ASSERT_GT(descriptors, 0);
    const Bytes init = random_bytes(32, 8), fw = random_bytes(3000, 9);
    std::string pkg = make_package("/iot/conf/ble.zip", {{"manifest.json", text(app_manifest())}, {"app.bin", fw}, {"app.dat", init}});
    struct Case {
        const char *fault;
        int result;
    } cases[] = {{nullptr, 0}, {"dfu bad-crc 1", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "no fault");
        ASSERT_FALSE(w.chip.in_bootloader());
        if (c.fault) {
            ASSERT_EQ(chip(c.fault), "OK");
        }
        w.chip.clear();
        {
            SkipSleeps skip;
            EXPECT_EQ(uart_mcu_update("ttyHSL2", pkg.c_str()), c.result);
        }
        if (c.result == 0) {
            auto images = images_when_done(1, fw.size());
            ASSERT_FALSE(images.empty());
            EXPECT_EQ(images.back().firmware, fw);
        }
        EXPECT_EQ(descriptors_on_ble_port(), descriptors) << "the DFU port is closed, the link's open again";
        /* the link writes on its port again, to the chip back in its application: after a
         * failed transfer the box's bootloader abort sent it there */
        ASSERT_EQ(chip("dfu bad-crc 0"), "OK");
        ASSERT_TRUE(eventually([&] { return !w.chip.in_bootloader(); })) << "the chip stays in its bootloader";
        uint8_t probe[FRAME_OVERHEAD];
        links::frame_build(probe, sizeof probe, NODE_BLE, NODE_BOX, 0xf413, nullptr, 0);
        EXPECT_EQ(write_com(probe, sizeof probe), int(sizeof probe));
        EXPECT_TRUE(eventually([&] { return w.chip.frames().size() == 1; }));
    }
}

/* With a provisioned key only a package with a good signature beside it is flashed; a
 * refused one leaves the chip in its application and the link on its port. */
TEST(Update, WithAKeyOnlyASignedPackageIsFlashed) {
    World &w = world();
    const std::string dir = w.root.path(), tool = iot_test::program_command(std::string(IOT_BUILD_DIR) + "/tools/sign/iot-sign");
    char cwd[512];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The working directory belongs to the whole process, so the old one is kept in cwd and
    // restored at the end for the tests that follow.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(init_iotconfig(), 1);
    ASSERT_EQ(system((tool + " keygen " + dir + "/sk " + dir + "/iot/conf/update.pub >/dev/null").c_str()), 0);
    // The setting holds the device path of the key, while the tool, which runs outside the
    // sandbox, was given the host path of the same file.
    ASSERT_EQ(iniSetString(IOT_CFG_SECTION, "UpdateKeyFile", "/iot/conf/update.pub"), 1);
    const Bytes init = random_bytes(32, 18), fw = random_bytes(2000, 19);
    std::string pkg = make_package("/iot/conf/ble_signed.zip", {{"manifest.json", text(app_manifest())}, {"app.bin", fw}, {"app.dat", init}});
    // The chip is shared, so images from earlier tests may still be listed. The checks below
    // compare with this number and not with zero.
    size_t images_before = w.chip.dfu_images().size();
    {
        SkipSleeps skip;
        EXPECT_EQ(uart_mcu_update("ttyHSL2", pkg.c_str()), 1) << "no signature: refused";
    }
    EXPECT_FALSE(w.chip.in_bootloader());
    EXPECT_EQ(w.chip.dfu_images().size(), images_before);
    // pkg is a device path that starts with a slash, so putting dir before it gives the host path.
    // The package itself stays the same, and only the signature turns the refusal into success.
    ASSERT_EQ(system((tool + " sign " + dir + "/sk " + dir + pkg + " >/dev/null").c_str()), 0);
    {
        SkipSleeps skip;
        EXPECT_EQ(uart_mcu_update("ttyHSL2", pkg.c_str()), 0);
    }
    auto images = images_when_done(images_before + 1, fw.size());
    ASSERT_FALSE(images.empty());
    EXPECT_EQ(images.back().firmware, fw);
    ASSERT_TRUE(eventually([&] { return !w.chip.in_bootloader(); }));
    // Without this, later updates in the same process would demand a signature too.
    iniSetString(IOT_CFG_SECTION, "UpdateKeyFile", nullptr);
    iniFileFree();
    ASSERT_EQ(chdir(cwd), 0);
}

/* The chip's side goes away during an update and comes back later: the link's port, which
 * could not be opened at the end of the update, is opened once the chip is back. */
TEST(Update, TheLinksPortComesBackWithTheChip) {
    World &w = world();
    const Bytes init = random_bytes(32, 28), fw = random_bytes(1000, 29);
    std::string pkg = make_package("/iot/conf/ble_away.zip", {{"manifest.json", text(app_manifest())}, {"app.bin", fw}, {"app.dat", init}});
    w.chip.stop();
    {
        SkipSleeps skip;
        EXPECT_NE(uart_mcu_update("ttyHSL2", pkg.c_str()), 0) << "no chip to update";
    }
    ASSERT_TRUE(w.chip.start(w.root.path()));
    w.chip.clear();
    uint8_t probe[FRAME_OVERHEAD];
    links::frame_build(probe, sizeof probe, NODE_BLE, NODE_BOX, 0xf413, nullptr, 0);
    EXPECT_TRUE(eventually([&] { return write_com(probe, sizeof probe) == int(sizeof probe); })) << "the port stays closed";
    EXPECT_TRUE(eventually([&] { return !w.chip.frames().empty(); }));
}

TEST(Update, AChipThatDoesNotAnswerIsAskedToLeaveItsBootloader) {
    World &w = world();
    /* the chip in its bootloader ignores the application's carets; the abort brings it back */
    {
        SkipSleeps skip;
        // Returns 1 once the chip has agreed to move to its bootloader. That is also the starting
        // state for the second call, so the two must stay in this order.
        EXPECT_EQ(switch_mcu_to_boot(), 1) << "the chip answers from its application";
    }
    ASSERT_TRUE(w.chip.in_bootloader());
    {
        SkipSleeps skip;
        // No answer to the carets gives 0, but the call still has an effect: the abort it sends
        // frees a chip that was stuck in the bootloader.
        EXPECT_EQ(switch_mcu_to_boot(), 0);
    }
    EXPECT_FALSE(w.chip.in_bootloader()) << "the abort sent the chip back to its application";
    // Leaves the link on its port, the state in which the other tests expect to find it.
    EXPECT_EQ(OpenMCUCom(), 1);
}

} // namespace
} // namespace dfu_test
