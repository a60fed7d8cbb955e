/*
 * Serial self-update: bootloader commands addressed to the box as a GD32-side peer sends them,
 * the answers the box sends back on the GD32 link, and what ends up in the slots.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/cloud_commands.h"
#include "core/byte_io.h"
#include "core/config.h"
#include "links/frame.h"
#include <chrono>
#include <functional>
#include <thread>

#include "support/child_process.h"
#include "update/firmware_images.h"
#include "update/serial_upgrade.h"
#include "update/update.h"
#include "update_env.h"

using namespace update_test;

namespace {

constexpr uint8_t kPeer = 0x05; /* any node but the GD32's own */
constexpr int kPiece = 47;

std::vector<uint8_t> command(uint8_t cmd, const std::vector<uint8_t> &rest = {}) {
    std::vector<uint8_t> payload{cmd};
    payload.insert(payload.end(), rest.begin(), rest.end());
    std::vector<uint8_t> f(payload.size() + FRAME_OVERHEAD);
    f.resize(links::frame_build(f.data(), f.size(), NODE_BOX, kPeer, 0x0007, payload.data(), payload.size()));
    return f;
}

std::vector<uint8_t> write_cmd(uint32_t total, const uint8_t *data, uint16_t n, uint16_t claimed) {
    std::vector<uint8_t> rest(6);
    iot::put_le32(rest.data(), 0, total);
    iot::put_le16(rest.data(), 4, claimed);
    rest.insert(rest.end(), data, data + n);
    return command(OPENCPU_CMD_WRITE, rest);
}

/* Sends a frame; returns the result bytes of the answers the box sent on the GD32 link. */
std::vector<int> send(const std::vector<uint8_t> &f) {
    handle_opencpu_upgrade_task(1, f.data(), int(f.size()));
    std::vector<int> results;
    for (const auto &s : take_sent()) {
        if (s.link != 1) continue;
        EXPECT_EQ(s.bytes.size(), 12u);
        EXPECT_EQ(check_corvan_msg_valid(s.bytes.data(), int(s.bytes.size())), 1);
        EXPECT_EQ(s.bytes[FRAME_OFF_DST], kPeer);
        EXPECT_EQ(s.bytes[FRAME_OFF_SRC], NODE_BOX);
        EXPECT_EQ(iot::get_le16(s.bytes.data(), FRAME_OFF_ID), 0x0007);
        EXPECT_EQ(s.bytes[8], 0);
        results.push_back(s.bytes[7]);
    }
    return results;
}

/* The image as the peer sends it: the library, then its CRC-32/MPEG-2 little-endian. */
std::vector<uint8_t> with_crc(const std::string &lib, bool good = true) {
    std::vector<uint8_t> img(lib.begin(), lib.end());
    uint32_t crc = CRCCCITT8bit(img.data(), uint32_t(img.size()), 0xFFFFFFFFu, 0) ^ (good ? 0 : 1);
    img.resize(img.size() + 4);
    iot::put_le32(img.data(), img.size() - 4, crc);
    return img;
}

/* Start, then every piece of the image and of what follows it (a signature), each write
 * announcing the image's length; the results answered to the writes. */
std::vector<int> send_image(const std::vector<uint8_t> &img, const std::string &after = "") {
    EXPECT_EQ(send(command(OPENCPU_CMD_START)), std::vector<int>{OPENCPU_RESULT_STARTED});
    std::vector<uint8_t> all = img;
    all.insert(all.end(), after.begin(), after.end());
    std::vector<int> results;
    for (size_t at = 0; at < all.size(); at += kPiece) {
        uint16_t n = uint16_t(std::min<size_t>(kPiece, all.size() - at));
        auto r = send(write_cmd(uint32_t(img.size()), all.data() + at, n, n));
        results.insert(results.end(), r.begin(), r.end());
    }
    return results;
}

class SerialUpgrade : public ::testing::Test {
protected:
    void SetUp() override {
        take_sent();
        remove_path("/iot/lib/libIotSvr.so");
        remove_path("/iot/lib/libIotSvrEx.so");
        write_file("/iot/conf/libiot.ini", "/iot/lib/libIotSvr.so");
    }
    void TearDown() override { set_ota_mode(0); }
};

TEST_F(SerialUpgrade, GoodImageGoesToTheFreeSlot) {
    const std::string lib = slurp(CRASHING_IOTSVR);
    auto img = with_crc(lib);
    EXPECT_TRUE(send_image(img).empty()) << "the image is shorter than 2048 * 47 bytes: no write is answered";
    EXPECT_EQ(get_firmware_info()->received_len, img.size());
    EXPECT_EQ(send(command(OPENCPU_CMD_CHECK)), std::vector<int>{OPENCPU_RESULT_OK});
    EXPECT_TRUE(read_file("/iot/lib/libIotSvrEx.so") == lib);
    EXPECT_EQ(read_file("/iot/conf/libiot.ini"), "/iot/lib/libIotSvrEx.so");
    EXPECT_EQ(get_firmware_info()->received_len, 0u);

    /* libiot.ini unreadable: the serial path picks the Ex slot */
    remove_path("/iot/conf/libiot.ini");
    remove_path("/iot/lib/libIotSvrEx.so");
    send_image(img);
    EXPECT_EQ(send(command(OPENCPU_CMD_CHECK)), std::vector<int>{OPENCPU_RESULT_OK});
    EXPECT_TRUE(read_file("/iot/lib/libIotSvrEx.so") == lib);
}

TEST_F(SerialUpgrade, RefusedImagesLeaveTheSlotsAlone) {
    const std::string lib = slurp(CRASHING_IOTSVR);
    const std::pair<std::vector<uint8_t>, const char *> cases[] = {
        {with_crc(lib, false), "CRC mismatch"},
        {with_crc(slurp(IOT_OS_LIB).substr(0, 200000)), "no call_iotmain (and cut short)"},
        {with_crc(std::string(3000, 'z')), "not an ELF file"},
    };
    for (const auto &[img, what] : cases) {
        send_image(img);
        EXPECT_EQ(send(command(OPENCPU_CMD_CHECK)), std::vector<int>{OPENCPU_RESULT_FAILED}) << what;
        EXPECT_FALSE(exists("/iot/lib/libIotSvrEx.so")) << what;
        EXPECT_EQ(read_file("/iot/conf/libiot.ini"), "/iot/lib/libIotSvr.so") << what;
        EXPECT_EQ(get_firmware_info()->received_len, 0u) << what;
    }
    /* a check without any write */
    EXPECT_EQ(send(command(OPENCPU_CMD_START)), std::vector<int>{OPENCPU_RESULT_STARTED});
    EXPECT_EQ(send(command(OPENCPU_CMD_CHECK)), std::vector<int>{OPENCPU_RESULT_FAILED});
    /* the slot cannot be written */
    write_file("/iot/lib/libIotSvrEx.so/occupied", "x");
    send_image(with_crc(lib));
    EXPECT_EQ(send(command(OPENCPU_CMD_CHECK)), std::vector<int>{OPENCPU_RESULT_FAILED});
    EXPECT_EQ(read_file("/iot/conf/libiot.ini"), "/iot/lib/libIotSvr.so");
}

/* With a key provisioned the peer writes the library's signature after the image (past the
 * announced length); the check installs only a library it verifies and answers 8 otherwise. */
TEST_F(SerialUpgrade, WithAKeyOnlyASignedLibraryIsInstalled) {
    const std::string lib = slurp(CRASHING_IOTSVR);
    std::string sig;
    {
        SigningKey key;
        ASSERT_TRUE(key.ok());
        sig = key.signature_of(lib);
        ASSERT_EQ(sig.size(), 64u);
        std::string flipped = lib;
        flipped[lib.size() / 2] ^= 0x01;
        const struct Case {
            const char *what;
            std::string library, after;
            const char *why;
        } cases[] = {
            {"a flipped byte", flipped, sig, "the signature does not verify"},
            {"the signature of another image", lib, key.signature_of(lib + "another image"), "the signature does not verify"},
            {"no signature", lib, "", "no signature"},
            {"a truncated file", lib.substr(0, lib.size() - 100), sig, "the signature does not verify"},
            {"a signature cut short", lib, sig.substr(0, 63), "the signature has 63 bytes, not 64"},
            {"a byte too many", lib, sig + "x", "the signature has 65 bytes, not 64"},
        };
        for (const Case &c : cases) {
            send_image(with_crc(c.library), c.after);
            testing::internal::CaptureStdout();
            const auto results = send(command(OPENCPU_CMD_CHECK));
            fflush(stdout);
            const std::string log = testing::internal::GetCapturedStdout();
            EXPECT_EQ(results, std::vector<int>{OPENCPU_RESULT_FAILED}) << c.what;
            EXPECT_NE(log.find(std::string("update refused: the serial image: ") + c.why), std::string::npos) << c.what << log;
            EXPECT_FALSE(exists("/iot/lib/libIotSvrEx.so")) << c.what;
            EXPECT_EQ(read_file("/iot/conf/libiot.ini"), "/iot/lib/libIotSvr.so") << c.what;
            EXPECT_EQ(get_firmware_info()->received_len, 0u) << c.what;
        }
        send_image(with_crc(lib), sig);
        EXPECT_EQ(send(command(OPENCPU_CMD_CHECK)), std::vector<int>{OPENCPU_RESULT_OK});
        EXPECT_TRUE(read_file("/iot/lib/libIotSvrEx.so") == lib) << "the library without CRC and signature";
        EXPECT_EQ(read_file("/iot/conf/libiot.ini"), "/iot/lib/libIotSvrEx.so");
    }
    /* without a key what follows the image is ignored, as is a missing signature */
    for (const std::string &after : {sig, std::string()}) {
        write_file("/iot/conf/libiot.ini", "/iot/lib/libIotSvr.so");
        remove_path("/iot/lib/libIotSvrEx.so");
        send_image(with_crc(lib), after);
        EXPECT_EQ(send(command(OPENCPU_CMD_CHECK)), std::vector<int>{OPENCPU_RESULT_OK});
        EXPECT_TRUE(read_file("/iot/lib/libIotSvrEx.so") == lib);
    }
}

TEST_F(SerialUpgrade, WritesAnsweredEvery2048Bytes) {
    std::vector<uint8_t> img(2048 * kPiece + 10, 0x5A);
    auto results = send_image(img);
    /* 47 and 2048 share no factor: only the 2048th piece lands on a multiple of 2048 */
    EXPECT_EQ(results, std::vector<int>{OPENCPU_RESULT_OK});
    /* pieces of 64 bytes: answered at every 32nd piece, the final partial one is not */
    send(command(OPENCPU_CMD_START));
    int answered = 0;
    std::vector<uint8_t> piece(64, 1);
    for (int i = 0; i < 100; ++i) answered += int(send(write_cmd(6400 + 10, piece.data(), 64, 64)).size());
    answered += int(send(write_cmd(6410, piece.data(), 10, 10)).size());
    EXPECT_EQ(answered, 3);
    EXPECT_EQ(get_ota_mode(), 1) << "set by the start command";
}

TEST_F(SerialUpgrade, WritesPastTheFrameOrTheAreaAreRefused) {
    uint8_t data[40] = {7};
    /* claims 47 bytes, carries 40 */
    send(command(OPENCPU_CMD_START));
    EXPECT_EQ(send(write_cmd(100, data, 40, 47)), std::vector<int>{OPENCPU_RESULT_FAILED});
    EXPECT_EQ(get_firmware_info()->received_len, 0u);
    /* a frame cut before its data length field */
    send(command(OPENCPU_CMD_START));
    EXPECT_EQ(send(command(OPENCPU_CMD_WRITE, {1, 2, 3})), std::vector<int>{OPENCPU_RESULT_FAILED});
    /* a frame whose declared payload is longer than the bytes received */
    send(command(OPENCPU_CMD_START));
    auto f = write_cmd(100, data, 40, 40);
    handle_opencpu_upgrade_task(1, f.data(), int(f.size()) - 20);
    EXPECT_EQ(get_firmware_info()->received_len, 0u);
    take_sent();

    /* the 1 MiB area: filled to the last byte, one more is refused */
    send(command(OPENCPU_CMD_START));
    get_firmware_info()->received_len = FIRMWARE_AREA_SIZE - 40;
    EXPECT_TRUE(send(write_cmd(FIRMWARE_AREA_SIZE, data, 40, 40)).size() <= 1);
    EXPECT_EQ(get_firmware_info()->received_len, FIRMWARE_AREA_SIZE);
    EXPECT_EQ(send(write_cmd(FIRMWARE_AREA_SIZE, data, 1, 1)), std::vector<int>{OPENCPU_RESULT_FAILED});
    EXPECT_EQ(get_firmware_info()->received_len, 0u) << "the refusal ends the transfer";
    EXPECT_TRUE(send(command(0x55)).empty()) << "unknown commands are ignored";
}

/* A transfer that is refused, fails its check or is abandoned by its peer ends update mode,
 * so the bike polling resumes; a write outside a transfer is refused. */
TEST_F(SerialUpgrade, EveryFailedTransferEndsUpdateMode) {
    const std::vector<uint8_t> img = with_crc(std::string(3000, 'z'));
    uint8_t data[40] = {7};
    const struct {
        const char *what;
        std::function<void()> fail;
    } cases[] = {
        {"a failed check", [&] { send(command(OPENCPU_CMD_CHECK)); }},
        {"a write past its frame", [&] { send(write_cmd(100, data, 40, 47)); }},
        {"a write past the area", [&] {
             get_firmware_info()->received_len = FIRMWARE_AREA_SIZE;
             send(write_cmd(FIRMWARE_AREA_SIZE, data, 1, 1));
         }},
    };
    for (const auto &c : cases) {
        send_image(img);
        ASSERT_EQ(get_ota_mode(), 1) << c.what;
        c.fail();
        EXPECT_EQ(get_ota_mode(), 0) << c.what;
        EXPECT_EQ(get_firmware_info()->received_len, 0u) << c.what;
    }
    EXPECT_EQ(send(write_cmd(100, data, 40, 40)), std::vector<int>{OPENCPU_RESULT_FAILED}) << "no transfer";
    EXPECT_EQ(get_firmware_info()->received_len, 0u);

    /* a peer that goes silent: the transfer ends once it was idle too long */
    update::set_serial_idle_ms(50);
    send_image(img);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (get_ota_mode() == 1 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(get_ota_mode(), 0) << "abandoned";
    update::set_serial_idle_ms(30000);
}

TEST_F(SerialUpgrade, RestartSetsThePendingRecovery) {
    set_systerm_backup(0);
    const auto f = command(OPENCPU_CMD_RESTART);
    iot_test::ChildProcess child([&] {
        handle_opencpu_upgrade_task(1, f.data(), int(f.size()));
        for (;;) pause(); /* the restart thread ends the process */
        return 1;
    });
    int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 80) << child.output();
    EXPECT_NE(child.output().find("ready to restart"), std::string::npos);
    init_iotconfig();
    EXPECT_EQ(get_systerm_backup(), 1);
}

} // namespace
