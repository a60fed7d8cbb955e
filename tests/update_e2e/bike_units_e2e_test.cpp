/*
 * Cloud updates of the bike units on the bench, on one booted box: for the display, the K20
 * and HX40 motor controllers and the GD32, scripts/unit-hex writes a HEX file of a new image,
 * nginx serves it, `iot-cloud ota` sends the job through mosquitto and waits for the box's
 * answer, and the simulated unit behind the simulated GD32 must then hold exactly that image
 * and run its application again; the box's bike polling, its commands and the phone app's
 * road must work as before. Failed jobs (a missing file, a unit whose first sector cannot be
 * erased) are answered as failures and leave the unit's image as it was.
 */
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_bench.h"
#include "box_suite.h"
#include "e2e_support.h"
#include "links/frame.h"
#include "links/gd32_poll.h"
#include "sim/bike/bike_sim.h"
#include "update/hex_fixture.h"

namespace {

using cloud_test::BoxBench;
using e2e::cloud;
using e2e::wait_for;

/* One bike unit as the cloud names it and as the simulator holds its flash. */
struct Unit {
    const char *name;        /* also the unit's name for scripts/unit-hex */
    const char *ota;         /* iot-cloud ota target */
    const char *file;        /* name on the HTTP server */
    const char *sim_unit;    /* bike boot <unit> */
    const char *motor_model; /* motor type for iot-cloud and bike boot motor model */
    uint32_t flash_bytes;    /* the unit's application region, CRC stamp in its last four */
    bool words;              /* K20: 16-bit words, high byte first in the file, low byte first in flash */
};

const Unit kUnits[] = {
    {"display", "display", "LD35_CAN.hex", "display", nullptr, 0x3C000u, false},
    {"k20", "motor", "K20.hex", "motor", "k20", 0x1C000u, true},
    {"hx40", "motor", "HX40.hex", "motor", "hx40", 0x37000u, false},
    {"gd32", "gd32", "GD32.hex", "gd32", nullptr, 0x1C000u, false},
};

/* A small new image: 6 KiB of data 4 KiB into the region (a HEX file above the box's 10240-byte
 * download minimum), the rest blank, stamped. scripts/unit-hex writes its HEX file (the tool
 * of the bench by hand); the region the unit must hold is computed here on its own. */
constexpr uint32_t kDataAt = 0x1000, kDataLen = 0x1800;

std::vector<uint8_t> expected_flash(const Unit &u, uint32_t seed) {
    std::vector<uint8_t> flash(u.flash_bytes, 0xFF);
    const std::vector<uint8_t> data = hexfix::random_bytes(kDataLen, seed);
    for (uint32_t i = 0; i < kDataLen; ++i) flash[kDataAt + (u.words ? i ^ 1 : i)] = data[i];
    /* the stamp: CRC-32/MPEG-2 of the region before it (K20: each word high byte first) */
    std::vector<uint8_t> fed(flash.begin(), flash.end() - 4);
    if (u.words)
        for (size_t i = 0; i + 1 < fed.size(); i += 2) std::swap(fed[i], fed[i + 1]);
    const uint32_t crc = hexfix::mpeg2_bitwise(fed.data(), fed.size());
    for (int k = 0; k < 4; ++k) flash[u.flash_bytes - 4 + k] = uint8_t(crc >> (8 * k));
    return flash;
}

/* "key=value" out of a status line. */
std::string field(const std::string &status, const std::string &key) {
    size_t at = status.find(" " + key + "=");
    if (at == std::string::npos) return "";
    at += key.size() + 2;
    return status.substr(at, status.find(' ', at) - at);
}

std::string hex32(uint32_t v) {
    char s[16];
    snprintf(s, sizeof s, "0x%08X", v);
    return s;
}

/* Damages a HEX file in place: 1 a data record's checksum, 2 the file cut inside its last data
 * line (no end record), 3 the end record dropped (cut at a line end), 4 an HTML page instead. */
void damage(const std::string &path, int how) {
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t eof = text.rfind(":00000001FF");
    ASSERT_NE(eof, std::string::npos) << path;
    switch (how) {
    case 1: {
        const size_t line_end = text.find('\n', text.size() / 2);
        ASSERT_NE(line_end, std::string::npos);
        const size_t sum = line_end - (text[line_end - 1] == '\r' ? 2 : 1);
        text[sum] = text[sum] == '0' ? '1' : '0';
        break;
    }
    case 2: text = text.substr(0, eof - 8); break;
    case 3: text = text.substr(0, eof); break;
    case 4: text = "<html><head><title>502 Bad Gateway</title></head><body>" + std::string(12000, ' ') + "</body></html>\n"; break;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class BikeUnitsE2E : public cloud_test::BoxSuite<BikeUnitsE2E> {
protected:
    static void SetUpTestSuite() {
        BoxSuite::SetUpTestSuite();
        if (!bench_ || !bench_->ok()) return;
        http_ = new cloud_test::HttpServer(bench_->root()("/srv"));
        http_->start();
    }
    static void TearDownTestSuite() {
        delete http_;
        http_ = nullptr;
        BoxSuite::TearDownTestSuite();
    }
    void SetUp() override {
        BoxSuite::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(http_ && http_->port()) << "nginx did not start";
        ASSERT_TRUE(online_ || (online_ = e2e::box_online(*bench_, 150))) << "the box never came up";
    }
    void TearDown() override {
        BoxSuite::TearDown();
        if (!HasFailure() || !bench_) return;
        const std::string box = bench_->box_log();
        std::cerr << "---- end of the box's console ----\n" << box.substr(box.size() > 8000 ? box.size() - 8000 : 0) << "\n";
    }

    static sim::BikeSim &bike() { return *dynamic_cast<sim::BikeSim *>(bench_->world().peer("bike")); }
    static std::string boot(const std::string &verb) { return bike().control_line("boot " + verb); }

    /* Writes the unit's HEX file of the image from seed into the server's files; the stamp
     * the tool reports. */
    static std::string serve(const Unit &u, uint32_t seed) {
        std::string out;
        const std::string cmd = std::string("python3 ") + IOT_SOURCE_DIR + "/scripts/unit-hex " + u.name + " " +
                                http_->www() + "/" + u.file + " " + std::to_string(kDataLen) + " " + std::to_string(seed);
        EXPECT_EQ(e2e::run(cmd, &out), 0) << out;
        size_t at = out.find("stamp ");
        return at == std::string::npos ? out : out.substr(at + 6, 10);
    }
    /* Sends the unit's update job for the file; the console's exit code and output. */
    static int update(const Unit &u, std::string *out, const std::string &file = "") {
        std::string args = std::string("--timeout 300 ota ") + u.ota + " http://127.0.0.1:8080/" + (file.empty() ? u.file : file);
        if (u.motor_model) args += std::string(" ") + u.motor_model;
        return cloud(args, out);
    }

    /* The box polls the bike again: poll-table frames from the box within a few seconds. */
    static bool polling(int frames_wanted) {
        bike().clear_frames();
        return wait_for(
            [&] {
                int n = 0;
                for (const sim::RecordedFrame &f : bike().frames()) {
                    if (!f.from_box || f.bytes.size() != FRAME_OVERHEAD) continue;
                    for (int i = 0; i < links::kPollEntries; ++i) {
                        links::PollEntry e = links::gd32_poll_entry(i);
                        if (links::frame_dst(f.bytes.data()) == e.dst && links::frame_id(f.bytes.data()) == e.id) ++n;
                    }
                }
                return n >= frames_wanted;
            },
            15);
    }

    static inline cloud_test::HttpServer *http_ = nullptr;
    static inline bool online_ = false;
};

TEST_F(BikeUnitsE2E, EachUnitHoldsTheNewImageAndTheBikeRunsOn) {
    uint32_t seed = 100;
    for (const Unit &u : kUnits) {
        SCOPED_TRACE(u.name);
        if (u.motor_model) {
            ASSERT_EQ(boot(std::string("motor model ") + u.motor_model), "OK");
        }
        const std::vector<uint8_t> flash = expected_flash(u, ++seed);
        const std::string stamp = hex32(hexfix::le32(flash.data() + u.flash_bytes - 4));
        ASSERT_EQ(serve(u, seed), stamp);

        std::string out;
        EXPECT_EQ(update(u, &out), 0) << out;
        EXPECT_NE(out.find(std::string(u.ota) + " update done"), std::string::npos) << out;

        /* the unit holds exactly the new image, checked by its own CRC, and runs it */
        std::string status;
        EXPECT_TRUE(wait_for([&] { return field(status = boot(std::string(u.sim_unit) + " status"), "mode") == "app"; }, 5))
            << status;
        EXPECT_EQ(field(status, "valid"), "1") << status;
        EXPECT_EQ(field(status, "stamp"), stamp) << status;
        EXPECT_EQ(field(status, "crc"), field(status, "stamp")) << status;
        EXPECT_TRUE(bike().boot_flash(u.sim_unit) == flash) << "the unit's flash differs from the image built";

        /* the bike side works as before: polling resumed, a motor command reaches the bike.
         * A motor update holds the power key line for its whole run, which the simulated bike
         * takes as a press of its power switch: it is switched back on here. */
        EXPECT_TRUE(polling(3)) << "no bike polling after the update";
        if (bike().num("bike.on") == 0) {
            ASSERT_EQ(bike().control_line("on"), "OK");
        }
        std::vector<uint8_t> body;
        EXPECT_TRUE(bench_->command(cloud::kCmdMotorLock, {1, 0}, &body, 30));
        EXPECT_EQ(body, (std::vector<uint8_t>{1, 0}));
        EXPECT_TRUE(bench_->command(cloud::kCmdMotorLock, {0, 0}, &body, 30));
        /* the phone app's road through the BLE chip too (the display job stops its threads) */
        EXPECT_TRUE(wait_for([] { return bench_->world().control("app version").rfind("OK", 0) == 0; }, 20))
            << bench_->world().control("app version");
    }
}

/* A failed job answers "failed" and the unit keeps the image it had (the cases run after the
 * units were flashed above). */
TEST_F(BikeUnitsE2E, FailedJobAnswersFailureAndKeepsTheOldImage) {
    /* what happens to the HEX file the tool wrote before it is served */
    enum class Damage { none, bad_checksum, cut_last_line, cut_at_line_end, html_page };
    struct Case {
        const char *what;
        const Unit &unit;
        const char *fault; /* bike boot ... before the job, cleared after it */
        const char *file;  /* requested instead of the served file, or "" */
        Damage damage;
        const char *reason; /* the console's reason */
    };
    const Case cases[] = {
        {"a URL the server does not have", kUnits[0], nullptr, "missing.hex", Damage::none, "the download failed"},
        {"the controller's first sector refuses its erase", kUnits[1], "motor fail-sector 1", "", Damage::none,
         "the unit did not take the image and runs its old one"},
        {"a data record with a bad checksum", kUnits[2], nullptr, "", Damage::bad_checksum, "not a complete image"},
        {"a file cut inside its last line", kUnits[2], nullptr, "", Damage::cut_last_line, "not a complete image"},
        {"a file cut at a line end", kUnits[3], nullptr, "", Damage::cut_at_line_end, "not a complete image"},
        {"an HTML error page served with status 200", kUnits[0], nullptr, "", Damage::html_page, "not a complete image"},
    };
    uint32_t seed = 200;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Unit &u = c.unit;
        if (u.motor_model) {
            ASSERT_EQ(boot(std::string("motor model ") + u.motor_model), "OK");
        }
        const std::string before = boot(std::string(u.sim_unit) + " status");
        const std::vector<uint8_t> old_flash = bike().boot_flash(u.sim_unit);
        ASSERT_EQ(field(before, "valid"), "1") << "the unit holds no image yet: " << before;
        if (c.fault) {
            ASSERT_EQ(boot(c.fault), "OK");
        }

        std::string out;
        serve(u, ++seed);
        if (c.damage != Damage::none) damage(std::string(http_->www()) + "/" + u.file, int(c.damage));
        EXPECT_EQ(update(u, &out, c.file), 1) << out;
        EXPECT_NE(out.find(std::string(u.ota) + " update failed"), std::string::npos) << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
        if (c.fault) boot(std::string(u.sim_unit) + " clear");

        const std::string after = boot(std::string(u.sim_unit) + " status");
        EXPECT_EQ(field(after, "valid"), "1") << after;
        EXPECT_EQ(field(after, "mode"), "app") << "the unit was left in its bootloader: " << after;
        EXPECT_EQ(field(after, "crc"), field(before, "crc")) << after;
        EXPECT_EQ(field(after, "writes"), field(before, "writes")) << "a block was written: " << after;
        if (!c.fault) {
            EXPECT_EQ(field(after, "enters"), field(before, "enters")) << "the unit was reached: " << after;
        }
        EXPECT_TRUE(bike().boot_flash(u.sim_unit) == old_flash) << "the unit's old image was touched";
        EXPECT_TRUE(polling(3)) << "no bike polling after the failed update";
    }
}

/* A display that fails its image check but answers every command twice, 5 ms apart: the
 * repeat of the last write's answer (2) must not pass for the check's answer (3). */
TEST_F(BikeUnitsE2E, RepeatedAnswerNeverPassesTheImageCheck) {
    const Unit &u = kUnits[0];
    ASSERT_EQ(boot("display twice 5"), "OK");
    ASSERT_EQ(boot("display bad-crc 1"), "OK");
    serve(u, 300);
    std::string out;
    EXPECT_EQ(update(u, &out), 1) << out;
    EXPECT_NE(out.find("display update failed"), std::string::npos) << out;
    /* it took the image but its check fails: the box cannot start it */
    EXPECT_NE(out.find("stays in its bootloader"), std::string::npos) << out;
    boot("display clear");
    /* the same display without the faults takes the image and runs it again */
    ASSERT_EQ(boot("display twice 5"), "OK");
    EXPECT_EQ(update(u, &out), 0) << out;
    boot("display clear");
    EXPECT_EQ(field(boot("display status"), "mode"), "app");
    EXPECT_TRUE(polling(3)) << "no bike polling after the update";
}

} // namespace
