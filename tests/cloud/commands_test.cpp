// Cloud commands: the answers they build (seen through the answer observer) and what they
// change in the configuration. The bike operations are the links subsystem's, here without a
// bike on the line.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/cloud_commands.h"
#include "cloud/cloud_response.h"
#include "cloud/cmd_record.h"
#include "cloud/wire.h"
#include "cloud_env.h"
#include "platform/host/os/iot_os.h"

namespace {

using Answer = cloud_test::Captured;
// Filled by observe() while a command runs and emptied in SetUp(). A forked child appends to its
// own copy, so the parent never sees the child's answers here.
std::vector<Answer> g_answers;

void observe(const char *kind, const char *id, const uint8_t *rec, size_t len) {
    cloud_test::capture(&g_answers, kind, id, rec, len);
}

// Builds a whole record: a 13-byte head with the message number at offset 4, the target at 8, the
// command id at 9 and the body length at 11, then the body. Tests look for the same values in the
// answer.
std::vector<uint8_t> command(uint16_t id, std::vector<uint8_t> body, uint32_t msgno = 0x11223344) {
    cloud::CmdHead h;
    h.message_no = msgno;
    h.target = 0x05;
    h.cmd_id = id;
    std::vector<uint8_t> rec(cloud::kCmdHeadLen + body.size());
    cloud::write_cmd_record(h, body.data(), body.size(), rec.data(), rec.size());
    return rec;
}

// The switch command carries its text last character first: "a:18" goes out as "81:a".
std::vector<uint8_t> reversed(const std::string &s) { return std::vector<uint8_t>(s.rbegin(), s.rend()); }

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_answers.clear();
        cloud::set_answer_observer(observe);
    }
    void TearDown() override { cloud::set_answer_observer(nullptr); }
    void run(const std::vector<uint8_t> &rec, const char *id = "77") {
        iot_cmd_task_handle(id, rec.data(), int(rec.size()));
    }
    // Cuts off the head. The answer must hold at least kCmdHeadLen bytes, or the range would run
    // backwards.
    static std::vector<uint8_t> body_of(const Answer &a) {
        return std::vector<uint8_t>(a.bytes.begin() + cloud::kCmdHeadLen, a.bytes.end());
    }
};

TEST_F(CommandsTest, DiagnosisEchoesTheBody) {
    run(command(cloud::kCmdDiagnosis, {1, 2, 3, 4, 5}));
    ASSERT_EQ(g_answers.size(), 1u);
    const Answer &a = g_answers[0];
    EXPECT_EQ(a.kind, "cmd");
    EXPECT_EQ(a.id, "77");
    ASSERT_EQ(a.bytes.size(), 18u);
    EXPECT_EQ(cloud::get_le32(a.bytes.data(), 4), 0x11223344u);
    EXPECT_EQ(a.bytes[8], 0x05);
    EXPECT_EQ(cloud::get_le16(a.bytes.data(), 9), cloud::kCmdDiagnosis);
    EXPECT_EQ(body_of(a), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

/* The answer text holds 512 bytes of a record: a longer echo is cut to what is sent, and its
 * head says so (found by the cloud_commands fuzz target: the head claimed the whole body). */
TEST_F(CommandsTest, LongDiagnosisEchoIsCutToAWholeAnswer) {
    // With its head this record is 613 bytes. The answer stops at 512, which leaves 512 - 13 = 499
    // body bytes, and the length at offset 11 must say 499 rather than 600.
    std::vector<uint8_t> body(600);
    for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i);
    run(command(cloud::kCmdDiagnosis, body));
    ASSERT_EQ(g_answers.size(), 1u);
    const Answer &a = g_answers[0];
    ASSERT_EQ(a.bytes.size(), cloud::kAnswerTextSize / 2);
    EXPECT_EQ(cloud::get_le16(a.bytes.data(), 11), a.bytes.size() - cloud::kCmdHeadLen);
    EXPECT_EQ(body_of(a), std::vector<uint8_t>(body.begin(), body.begin() + long(a.bytes.size() - cloud::kCmdHeadLen)));
}

TEST_F(CommandsTest, ReportIntervalStoredAndAnswered) {
    // Gives the command a loaded configuration to write to. The byte 0x1E must end up there as the
    // decimal text 30.
    cloud_test::ConfiguredBox box;
    run(command(cloud::kCmdReportInterval, {0x1E}));
    EXPECT_EQ(box.setting("ReportingInterval"), "30");
    ASSERT_EQ(g_answers.size(), 1u);
    EXPECT_EQ(cloud::get_le16(g_answers[0].bytes.data(), 11), 1);
    EXPECT_EQ(body_of(g_answers[0]), std::vector<uint8_t>{1});
}

TEST_F(CommandsTest, NotAnswered) {
    struct {
        const char *name;
        std::vector<uint8_t> rec;
    } cases[] = {
        {"speaker", command(cloud::kCmdSpeaker, {1, 0})},
        {"unknown", command(999, {1, 0})},
        {"command 0", command(cloud::kCmdNone, {1, 0})},
        {"empty body", command(cloud::kCmdDiagnosis, {})},
        {"empty record", {}},
    };
    for (auto &c : cases) {
        // Emptied for each case, so that an unexpected answer is charged to the case that caused
        // it.
        g_answers.clear();
        run(c.rec);
        EXPECT_TRUE(g_answers.empty()) << c.name;
    }
}

TEST_F(CommandsTest, BodyLongerThanReceivedIsCut) {
    std::vector<uint8_t> rec = command(cloud::kCmdDiagnosis, {9, 8, 7, 6});
    // Changed after the record is built, so only the length field is wrong and rec still ends
    // after 17 bytes. The answer must hold the four bytes that came and nothing from beyond them.
    cloud::put_le16(rec.data(), 11, 600);  // claims 600 body bytes, 4 arrived
    run(rec);
    ASSERT_EQ(g_answers.size(), 1u);
    EXPECT_EQ(body_of(g_answers[0]), (std::vector<uint8_t>{9, 8, 7, 6}));
}

TEST_F(CommandsTest, MotorLockWithSilentBikeAnswersZero) {
    run(command(cloud::kCmdMotorLock, {0x01, 0x00}));
    ASSERT_EQ(g_answers.size(), 1u);
    EXPECT_EQ(g_answers[0].bytes.size(), 15u);
    EXPECT_EQ(body_of(g_answers[0]), (std::vector<uint8_t>{0, 0}));
}

TEST_F(CommandsTest, SwitchServersRefusedAnswersZeroKeepsSettingsAndStaysUp) {
    const char *texts[] = {
        "broker.example-1883",  // no colon
        ":1884",                // empty host
        "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh:1884",  // 55 characters
    };
    for (const char *text : texts) {
        cloud_test::ConfiguredBox box;
        g_answers.clear();
        // Empties the stdio buffers before the fork; otherwise the child would inherit pending
        // output and could print it a second time.
        fflush(nullptr);
        // The command runs in a child because an accepted switch restarts the box, which would end
        // the test program. The child's answers stay in its own memory, so it reports the result
        // through its exit status.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            run(command(cloud::kCmdSwitchServers, reversed(text)));
            bool zero = g_answers.size() == 1 && body_of(g_answers[0]) == std::vector<uint8_t>{0, 0};
            _exit(zero ? 0 : 3);  // a restart ends the child with the reboot status instead
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << text;
        // The parent's loaded settings date from before the fork. Reading the file again makes the
        // checks below see what the child left on disk.
        iniFileLoad(IOT_INI_PATH);
        EXPECT_EQ(box.setting("MqttHost"), "127.0.0.1") << text;
        EXPECT_EQ(box.setting("MqttPort"), "1883") << text;
    }
}

TEST_F(CommandsTest, SwitchServersStoresAndRestarts) {
    struct {
        std::string text;
        const char *host, *port, *user, *pass;
    } cases[] = {
        {"broker.example:1884,alice,s3cret", "broker.example", "1884", "alice", "s3cret"},
        {"10.1.2.3:1885", "10.1.2.3", "1885", "bench", "bench-pass"},
        {"broker.example:1886,al;ce,p#ss;w", "broker.example", "1886", "al;ce", "p#ss;w"},
    };
    // The second text names no user or password, so the configured bench and bench-pass must
    // survive the switch. The third puts ; and # into them, and both must come back whole from the
    // INI file.
    for (auto &c : cases) {
        cloud_test::ConfiguredBox box;
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::vector<uint8_t> rec = command(cloud::kCmdSwitchServers, reversed(c.text));
            iot_cmd_task_handle("9", rec.data(), int(rec.size()));
            _exit(0);  // only reached when the box did not restart
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), IOT_EXIT_REBOOT) << c.text;
        iniFileLoad(IOT_INI_PATH);  // the child rewrote the file
        EXPECT_EQ(box.setting("MqttHost"), c.host);
        EXPECT_EQ(box.setting("MqttPort"), c.port);
        EXPECT_EQ(box.setting("MqttUserName"), c.user);
        EXPECT_EQ(box.setting("MqttUserPass"), c.pass);
    }
}

// Ends with the flag at 0, so that the mode is not left on for tests that run later in the same
// process.
TEST(OtaMode, FlagRoundTrip) {
    EXPECT_EQ(set_ota_mode(1), 1);
    EXPECT_EQ(get_ota_mode(), 1);
    EXPECT_EQ(set_ota_mode(0), 0);
    EXPECT_EQ(get_ota_mode(), 0);
}

} // namespace
