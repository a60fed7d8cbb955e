/*
 * Cloud update jobs end to end inside the process: requests as the cloud sends them, files
 * served by nginx, the answers the box publishes, the slot it writes and registers. The own
 * library job restarts the box, so it runs in a child process.
 */
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench_peers.h"
#include "cellular/identity.h"
#include "cloud/cloud_commands.h"
#include "cloud/cloud_pool.h"
#include "core/byte_io.h"
#include "core/config.h"
#include "core/ini.h"
#include "support/child_process.h"
#include "support/loopback_listener.h"
#include "update/ota_jobs.h"
#include "update/update.h"
#include "update_env.h"

using namespace update_test;

namespace {

constexpr uint32_t kMessageNo = 0x11223344;

std::vector<uint8_t> ota_request(uint8_t target, const std::string &url, bool reverse = true, int type = -1) {
    std::vector<uint8_t> rec(OTA_REQUEST_HEAD);
    iot::put_le32(rec.data(), 0, 0x01000203);
    iot::put_le32(rec.data(), 4, kMessageNo);
    rec[8] = target;
    iot::put_le16(rec.data(), 9, uint16_t(url.size()));
    if (reverse)
        rec.insert(rec.end(), url.rbegin(), url.rend());
    else
        rec.insert(rec.end(), url.begin(), url.end());
    if (type >= 0) rec.push_back(uint8_t(type));
    return rec;
}

/* The smallest HEX files a bike job builds: one data record inside the windows of the display,
 * the HX40 and the GD32 (at 0x08005000) or of the K20 (word 0x3E8000), padded with address
 * records past the download minimum, and the end record. */
std::string small_hex(const char *ext_record, const char *data_record) {
    std::string s = ext_record;
    while (s.size() < 12000) s += ext_record;
    return s + data_record + ":00000001FF\n";
}
const std::string kSmallHex = small_hex(":020000040800F2\n", ":045000001122334402\n");
const std::string kSmallK20Hex = small_hex(":02000004003EBC\n", ":0480000011223344D2\n");

/* The answer; a failed one carries the job's reason in its last byte. */
std::string answer_text(uint8_t target, uint8_t result, update::OtaReason reason = update::OtaReason::none) {
    char buf[32];
    snprintf(buf, sizeof buf, "0102030644332211%02X%02X%02X", target, result, unsigned(reason));
    return buf;
}
using update::OtaReason;

std::string imei() {
    char out[32] = {0};
    return get_imei(out) > 0 ? out : "";
}

/* Runs a library job in a child process: the job answers success and restarts the box (the
 * host build's restart exits 80). */
void run_library_job_to_restart(const std::string &job_url) {
    const auto rec = ota_request(OTA_OPENCPU, job_url);
    iot_test::ChildProcess child([&] {
        iot_ota_task_handle("9", rec.data(), int(rec.size()));
        return 1; /* not reached */
    });
    int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status)) << child.output();
    EXPECT_EQ(WEXITSTATUS(status), 80) << "reboot: " << child.output();
    EXPECT_NE(child.output().find("mqtt_post: " + answer_text(OTA_OPENCPU, 1)), std::string::npos);
}

/* Waits (10 ms steps) until pred, at most 30 s: the bound only catches what never happens. */
bool wait_until(const std::function<bool()> &pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pred() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pred();
}

/* The answers published since the last look: topic and text. */
std::vector<std::pair<std::string, std::string>> answers() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto &s : take_sent())
        if (s.link == -1) out.push_back({s.topic, std::string(s.bytes.begin(), s.bytes.end())});
    return out;
}

class OtaJobs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nginx.start()) << "nginx (package nginx-light) must be installed";
        ASSERT_GE(imei().size(), 10u) << "the simulated modem gives the IMEI";
        take_sent();
        remove_path("/iot/conf/libiot.ini");
        for (const char *f : {"/iot/lib/libIotSvr.so", "/iot/lib/libIotSvrEx.so", "/iot/conf/K20.hex",
                              "/iot/conf/HX40.hex", "/iot/conf/LD35_CAN.hex", "/iot/conf/GD32.hex"})
            remove_path(f);
    }
    void TearDown() override { remove_path("/srv"); }
    void serve(const std::string &name, const std::string &content) {
        std::ofstream(nginx.www() + "/" + name, std::ios::binary) << content;
    }
    std::string url(const std::string &name) const { return "http://127.0.0.1:8080/" + name; }
    void run(const std::vector<uint8_t> &rec, const char *id = "4711") {
        iot_ota_task_handle(id, rec.data(), int(rec.size()));
    }
    cloud_test::HttpServer nginx{at("/srv")};
};

TEST_F(OtaJobs, AnswerRecord) {
    const auto rec = ota_request(OTA_GD32, "x");
    uint8_t out[OTA_RESPONSE_LEN];
    ASSERT_EQ(build_ota_response(rec.data(), int(rec.size()), 1, out), OTA_RESPONSE_LEN);
    const uint8_t want[] = {1, 2, 3, 6, 0x44, 0x33, 0x22, 0x11, OTA_GD32, 1, 0};
    EXPECT_EQ(memcmp(out, want, sizeof want), 0);
}

/* A new library goes to the slot libiot.ini does not name, and the box restarts onto it. */
TEST_F(OtaJobs, OwnLibraryInstallsIntoTheFreeSlotAndRestarts) {
    const std::string lib = slurp(CRASHING_IOTSVR);
    ASSERT_GT(lib.size(), 10240u);
    serve("lib.so", lib);
    struct Case {
        const char *registered; /* nullptr: no libiot.ini */
        const char *written;
    } cases[] = {
        {"/iot/lib/libIotSvrEx.so", "/iot/lib/libIotSvr.so"},
        {"/iot/lib/libIotSvr.so", "/iot/lib/libIotSvrEx.so"},
        /* the launcher runs the main slot then: it must stay intact */
        {nullptr, "/iot/lib/libIotSvrEx.so"},
        {"garbage", "/iot/lib/libIotSvrEx.so"},
    };
    for (const auto &c : cases) {
        remove_path("/iot/conf/libiot.ini");
        remove_path(c.written);
        if (c.registered) write_file("/iot/conf/libiot.ini", c.registered);
        set_systerm_backup(0);
        run_library_job_to_restart(url("lib.so"));
        EXPECT_TRUE(read_file(c.written) == lib) << c.written;
        EXPECT_EQ(read_file("/iot/conf/libiot.ini"), c.written);
        EXPECT_FALSE(exists(std::string(c.written) + ".download"));
        init_iotconfig(); /* the child wrote the pending-recovery flag */
        EXPECT_EQ(get_systerm_backup(), 1);
    }
}

/* Anything but a shared object of this machine with call_iotmain is refused: answer 0, the
 * launcher's choice unchanged, nothing left in the slot. */
TEST_F(OtaJobs, OwnLibraryRefusedWhenNotALoadableLibrary) {
    serve("noentry.so", slurp(IOT_OS_LIB));
    serve("random.bin", std::string(20000, 'x'));
    serve("lib.so", slurp(CRASHING_IOTSVR));
    const struct {
        std::vector<uint8_t> rec;
        const char *what;
        OtaReason reason;
    } cases[] = {
        {ota_request(OTA_OPENCPU, url("noentry.so")), "no call_iotmain", OtaReason::image_refused},
        {ota_request(OTA_OPENCPU, url("random.bin")), "not ELF", OtaReason::image_refused},
        {ota_request(OTA_OPENCPU, url("lib.so"), false), "URL not reversed", OtaReason::download_failed},
        {ota_request(OTA_OPENCPU, url("missing.so")), "not found", OtaReason::download_failed},
    };
    for (const auto &[rec, what, reason] : cases) {
        write_file("/iot/conf/libiot.ini", "/iot/lib/libIotSvr.so");
        run(rec);
        auto a = answers();
        ASSERT_EQ(a.size(), 1u) << what;
        EXPECT_EQ(a[0].first, "cv/ebike/devices/" + imei() + "/ota/response/4711");
        EXPECT_EQ(a[0].second, answer_text(OTA_OPENCPU, 0, reason)) << what;
        EXPECT_EQ(read_file("/iot/conf/libiot.ini"), "/iot/lib/libIotSvr.so") << what;
        EXPECT_FALSE(exists("/iot/lib/libIotSvrEx.so")) << what;
        EXPECT_FALSE(exists("/iot/lib/libIotSvrEx.so.download")) << what;
    }
}

/* A slot that cannot be written answers 0 and keeps libiot.ini. */
TEST_F(OtaJobs, OwnLibrarySlotNotWritable) {
    serve("lib.so", slurp(CRASHING_IOTSVR));
    write_file("/iot/conf/libiot.ini", "/iot/lib/libIotSvr.so");
    write_file("/iot/lib/libIotSvrEx.so/occupied", "a directory where the slot file should be");
    run(ota_request(OTA_OPENCPU, url("lib.so")));
    auto a = answers();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].second, answer_text(OTA_OPENCPU, 0, OtaReason::install_failed));
    EXPECT_EQ(read_file("/iot/conf/libiot.ini"), "/iot/lib/libIotSvr.so");
    EXPECT_FALSE(exists("/iot/lib/libIotSvrEx.so.download"));
}

/* The bike jobs download into their unit's file and answer with the updater's result. */
TEST_F(OtaJobs, BikeJobsDownloadTheirUnitsFile) {
    serve("fw.hex", kSmallHex);
    serve("k20.hex", kSmallK20Hex);
    struct Case {
        uint8_t target;
        int type;
        const char *file;
    } cases[] = {
        {OTA_MC, 1, "/iot/conf/HX40.hex"}, {OTA_MC, 0, "/iot/conf/K20.hex"},     {OTA_MC, 2, "/iot/conf/K20.hex"},
        {OTA_MC, -1, "/iot/conf/K20.hex"}, {OTA_Display, -1, "/iot/conf/LD35_CAN.hex"},
        {OTA_GD32, -1, "/iot/conf/GD32.hex"},
    };
    for (const auto &c : cases) {
        remove_path(c.file);
        const bool k20 = std::string(c.file) == "/iot/conf/K20.hex";
        run(ota_request(c.target, url(k20 ? "k20.hex" : "fw.hex"), true, c.type));
        EXPECT_TRUE(read_file(c.file) == (k20 ? kSmallK20Hex : kSmallHex)) << c.file;
        auto a = answers();
        ASSERT_EQ(a.size(), 1u) << c.file;
        /* the unit updaters are the bootloader flows; without a unit on the bus they fail
         * before reaching a bootloader, so the unit runs what it ran */
        EXPECT_EQ(a[0].second, answer_text(c.target, 0, OtaReason::unit_kept_image)) << c.file;
        EXPECT_EQ(get_ota_mode(), 0);
    }
}

/* A HEX file whose build stops, or that holds no complete image, is never sent: no frame
 * reaches the bike (not even the key line of a motor job), and the answer says why. */
TEST_F(OtaJobs, BrokenHexFileIsNeverSent) {
    const std::string data = ":045000001122334402\n";
    const std::string pad = small_hex(":020000040800F2\n", "");
    const std::pair<const char *, std::string> files[] = {
        {"bad checksum", pad + ":0450000011223344F3\n:00000001FF\n"},
        {"truncated last line", pad + data + ":0450000011"},
        {"cut at a line end", pad + data},
        {"record outside the window", pad + ":044000001122334412\n" + data + ":00000001FF\n"},
        {"no data records", pad + ":00000001FF\n"},
        {"an HTML error page", "<html><head><title>Error</title></head><body>" + std::string(12000, ' ') + "</body></html>\n"},
    };
    for (const auto &[what, text] : files) {
        serve("broken.hex", text);
        for (uint8_t target : {uint8_t(OTA_MC), uint8_t(OTA_Display), uint8_t(OTA_GD32)}) {
            run(ota_request(target, url("broken.hex"), true, 1));
            auto sent = take_sent();
            std::vector<std::string> answer_texts;
            for (const auto &x : sent) {
                if (x.link == -1)
                    answer_texts.push_back(std::string(x.bytes.begin(), x.bytes.end()));
                else
                    ADD_FAILURE() << what << ": a frame went to link " << x.link << " for target " << int(target);
            }
            ASSERT_EQ(answer_texts.size(), 1u) << what;
            EXPECT_EQ(answer_texts[0], answer_text(target, 0, OtaReason::image_refused)) << what << " " << int(target);
        }
    }
}

/* A provisioned key and, in the web root, images beside their signatures (URL + ".sig"): the
 * image itself, one with a flipped byte, one signed as another image, one without a signature
 * and one cut short, each under "<case>-<name>". */
class SignedOtaJobs : public OtaJobs {
protected:
    void SetUp() override {
        OtaJobs::SetUp();
        ASSERT_TRUE(key_.ok()) << "iot-sign keygen";
    }
    /* Signs content as it is and serves the cases made from it. */
    void serve_signed(const std::string &name, const std::string &content) {
        const std::string sig = key_.signature_of(content);
        ASSERT_EQ(sig.size(), 64u);
        serve("good-" + name, content);
        serve("good-" + name + ".sig", sig);
        std::string flipped = content;
        flipped[flipped.size() / 2] ^= 0x01;
        serve("flipped-" + name, flipped);
        serve("flipped-" + name + ".sig", sig);
        serve("other-" + name, content);
        serve("other-" + name + ".sig", key_.signature_of(content + "another image"));
        serve("unsigned-" + name, content);
        serve("truncated-" + name, content.substr(0, content.size() - 100));
        serve("truncated-" + name + ".sig", sig);
    }
    /* Runs a request and returns the box's console output. */
    std::string run_logged(const std::vector<uint8_t> &rec) {
        testing::internal::CaptureStdout();
        run(rec);
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    struct Refusal {
        const char *name;
        const char *why; /* in the log line */
    };
    static constexpr Refusal kRefusals[] = {
        {"flipped", "the signature does not verify"},
        {"other", "the signature does not verify"},
        {"unsigned", "no signature"},
        {"truncated", "the signature does not verify"},
    };
    SigningKey key_;
};

/* The bike jobs hand a HEX file to the unit's updater only when its signature verifies. */
TEST_F(SignedOtaJobs, BikeJobsUpdateTheUnitOnlyWithAGoodSignature) {
    serve_signed("fw.hex", kSmallHex);
    serve_signed("k20fw.hex", kSmallK20Hex);
    struct Target {
        uint8_t target;
        int type;
        const char *file;
        const char *served;
    } targets[] = {
        {OTA_MC, 1, "/iot/conf/HX40.hex", "fw.hex"},
        {OTA_MC, 0, "/iot/conf/K20.hex", "k20fw.hex"},
        {OTA_Display, -1, "/iot/conf/LD35_CAN.hex", "fw.hex"},
        {OTA_GD32, -1, "/iot/conf/GD32.hex", "fw.hex"},
    };
    /* each updater makes its attempts on the unit (which is not on this bus: they fail) */
    const std::string updater_ran = "## update attempt 1 failed";
    for (const auto &t : targets) {
        for (const Refusal &r : kRefusals) {
            const std::string what = std::string(t.file) + " " + r.name;
            const std::string log = run_logged(ota_request(t.target, url(std::string(r.name) + "-" + t.served), true, t.type));
            EXPECT_NE(log.find(std::string("update refused: ") + t.file + ": " + r.why), std::string::npos) << what << log;
            EXPECT_FALSE(exists(t.file)) << what << ": the refused download is deleted";
            EXPECT_FALSE(exists(std::string(t.file) + ".sig")) << what;
            EXPECT_EQ(log.find(updater_ran), std::string::npos) << what << ": the unit's updater did not run";
            auto a = answers();
            ASSERT_EQ(a.size(), 1u) << what;
            EXPECT_EQ(a[0].second, answer_text(t.target, 0, OtaReason::signature_refused)) << what;
        }
        const std::string log = run_logged(ota_request(t.target, url(std::string("good-") + t.served), true, t.type));
        EXPECT_TRUE(read_file(t.file) == (std::string(t.served) == "fw.hex" ? kSmallHex : kSmallK20Hex)) << t.file;
        EXPECT_FALSE(exists(std::string(t.file) + ".sig")) << t.file;
        EXPECT_NE(log.find(updater_ran), std::string::npos) << t.file << ": the unit's updater ran";
        auto a = answers();
        ASSERT_EQ(a.size(), 1u) << t.file;
        EXPECT_EQ(a[0].second, answer_text(t.target, 0, OtaReason::unit_kept_image)) << t.file << ": the updater's result";
        EXPECT_EQ(get_ota_mode(), 0);
    }
    /* without the key nothing is fetched or checked */
    ASSERT_EQ(iniSetString(IOT_CFG_SECTION, "UpdateKeyFile", nullptr), 1);
    remove_path("/iot/conf/GD32.hex");
    const std::string log = run_logged(ota_request(OTA_GD32, url("unsigned-fw.hex")));
    EXPECT_TRUE(read_file("/iot/conf/GD32.hex") == kSmallHex);
    EXPECT_EQ(log.find(".sig"), std::string::npos) << log;
    EXPECT_NE(log.find(updater_ran), std::string::npos);
}

/* The own library goes into its slot only with a good signature; a refused one leaves
 * libiot.ini and both slots as they were. */
TEST_F(SignedOtaJobs, OwnLibraryInstallsOnlyWithAGoodSignature) {
    const std::string lib = slurp(CRASHING_IOTSVR);
    serve_signed("lib.so", lib);
    for (const Refusal &r : kRefusals) {
        write_file("/iot/conf/libiot.ini", "/iot/lib/libIotSvr.so");
        const std::string log = run_logged(ota_request(OTA_OPENCPU, url(std::string(r.name) + "-lib.so")));
        EXPECT_NE(log.find(std::string("update refused: /iot/lib/libIotSvrEx.so.download: ") + r.why), std::string::npos)
            << r.name << log;
        auto a = answers();
        ASSERT_EQ(a.size(), 1u) << r.name;
        EXPECT_EQ(a[0].second, answer_text(OTA_OPENCPU, 0, OtaReason::signature_refused)) << r.name;
        EXPECT_EQ(read_file("/iot/conf/libiot.ini"), "/iot/lib/libIotSvr.so") << r.name;
        EXPECT_FALSE(exists("/iot/lib/libIotSvrEx.so")) << r.name;
        EXPECT_FALSE(exists("/iot/lib/libIotSvrEx.so.download")) << r.name;
        EXPECT_FALSE(exists("/iot/lib/libIotSvrEx.so.download.sig")) << r.name;
    }
    run_library_job_to_restart(url("good-lib.so"));
    EXPECT_TRUE(read_file("/iot/lib/libIotSvrEx.so") == lib);
    EXPECT_EQ(read_file("/iot/conf/libiot.ini"), "/iot/lib/libIotSvrEx.so");
    EXPECT_FALSE(exists("/iot/lib/libIotSvrEx.so.download.sig"));
    init_iotconfig(); /* the child wrote the pending-recovery flag */
}

TEST_F(OtaJobs, RequestsWithoutAnswer) {
    const std::vector<uint8_t> cases[] = {
        ota_request(OTA_BLE, url("fw.hex")),
        ota_request(0x42, url("fw.hex")),
        ota_request(OTA_GD32, ""),
        {1, 2, 3}, /* shorter than the head */
    };
    for (const auto &rec : cases) {
        run(rec);
        EXPECT_TRUE(answers().empty());
        EXPECT_EQ(get_ota_mode(), 0);
    }
}

/* A server that takes the download's connection and says nothing until released; then it
 * closes and stops listening (the next attempts are refused). */
class StallingServer {
public:
    explicit StallingServer(int port) {
        fd_ = iot_test::listen_loopback(port, 4);
        ok_ = fd_ >= 0;
        if (ok_) thread_ = std::thread([this] {
            int c = accept(fd_, nullptr, nullptr);
            accepted_ = true;
            std::unique_lock<std::mutex> lk(mu_);
            cv_.wait_for(lk, std::chrono::seconds(10), [this] { return released_; });
            if (c >= 0) close(c);
            close(fd_);
        });
    }
    ~StallingServer() {
        release();
        if (thread_.joinable()) thread_.join();
    }
    bool ok() const { return ok_; }
    bool accepted() const { return accepted_; }
    void release() {
        std::lock_guard<std::mutex> lk(mu_);
        released_ = true;
        cv_.notify_all();
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> accepted_{false};
    bool released_ = false;
    std::mutex mu_;
    std::condition_variable cv_;
    std::thread thread_;
};

std::string hex_text(const std::vector<uint8_t> &b) {
    std::string s;
    char two[3];
    for (uint8_t x : b) {
        snprintf(two, sizeof two, "%02X", x);
        s += two;
    }
    return s;
}

/* The cloud handler hands a job to the update job thread and answers the commands that come
 * meanwhile; a second job while one runs is answered at once ("busy"). */
TEST_F(OtaJobs, CommandsAreAnsweredWhileAJobRuns) {
    StallingServer stall(18130);
    ASSERT_TRUE(stall.ok());
    cloud::pool_init();
    const std::string dev = "cv/ebike/devices/" + imei() + "/";
    const std::string job = hex_text(ota_request(OTA_GD32, "http://127.0.0.1:18130/GD32.hex"));
    /* a diagnosis command: head, message number, target, command id 1001, body length 2, body */
    const std::string cmd = hex_text({1, 2, 3, 6, 0x44, 0x33, 0x22, 0x11, 5, 0xE9, 0x03, 2, 0, 0x0A, 0x0B});
    dev_yun_recv_handler((dev + "ota/request/5").c_str(), job.c_str(), int(job.size()));
    dev_yun_recv_handler((dev + "cmd/request/6").c_str(), cmd.c_str(), int(cmd.size()));
    handle_cloud_recv_task();
    ASSERT_TRUE(wait_until([&] { return stall.accepted(); })) << "the job never started its download";
    dev_yun_recv_handler((dev + "ota/request/7").c_str(), job.c_str(), int(job.size()));
    handle_cloud_recv_task();

    auto a = answers();
    ASSERT_EQ(a.size(), 2u) << "the command and the refused second job, while the first one downloads";
    EXPECT_EQ(a[0].first, dev + "cmd/response/6");
    EXPECT_EQ(a[1].first, dev + "ota/response/7");
    EXPECT_EQ(a[1].second, answer_text(OTA_GD32, 0, OtaReason::busy));

    stall.release();
    ASSERT_TRUE(wait_until([] { return update::ota_job_idle(); })) << "the job never ended";
    a = answers();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].first, dev + "ota/response/5");
    EXPECT_EQ(a[0].second, answer_text(OTA_GD32, 0, OtaReason::download_failed));
    EXPECT_EQ(get_ota_mode(), 0);
}

TEST_F(OtaJobs, UrlLongerThanTheRequestAnswersZero) {
    auto rec = ota_request(OTA_GD32, url("fw.hex"));
    iot::put_le16(rec.data(), 9, uint16_t(rec.size())); /* claims more bytes than follow */
    run(rec);
    auto a = answers();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].second, answer_text(OTA_GD32, 0, OtaReason::download_failed));
}

} // namespace
