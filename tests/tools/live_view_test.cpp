/* The console's watch lines: answers decoded into named fields, long lines wrapped. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cloud/extra_record.h"
#include "console_answer.h"
#include "console_decode.h"

namespace {

// The device part of the topic; the IMEI in it opens each decoded line.
const std::string kTopic = "cv/ebike/devices/866123456789012/";

TEST(LiveView, UpdateAnswersNamed) {
    // Bytes 5 to 8 hold the job number, low byte first: 78 56 34 12 is 0x12345678, 305419896. The
    // next byte picks the unit, with 09 shown as plain "unit", and the one after it is 01 for done
    // or 00 for failed. A further byte of 00, as in the display case, adds no reason to the text.
    struct Case {
        const char *hex, *text;
    } cases[] = {
        {"0102030678563412" "01" "01", "866123456789012: motor update (job 305419896) done"},
        {"0102030678563412" "06" "01", "866123456789012: box update (job 305419896) done"},
        {"0102030678563412" "03" "00" "00", "866123456789012: display update (job 305419896) failed"},
        {"0102030678563412" "09" "01", "866123456789012: unit update (job 305419896) done"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(console::decode_answer(kTopic + "ota/response/1", c.hex).text, c.text) << c.hex;
    // A failed job's reason byte is said in words.
    std::string failed = console::decode_answer(kTopic + "ota/response/1", "010203067856341201" "00" "01").text;
    // rfind from position 0 tests for a prefix; the wording of the reason after it is left open.
    EXPECT_EQ(failed.rfind("866123456789012: motor update (job 305419896) failed: ", 0), 0u) << failed;
}

TEST(LiveView, ExtraDataAnswerNamed) {
    cloud::ExtraFields f;
    f.message_no = 7;
    // Copies the eight characters without a terminating null, so the field's length must not be
    // found by looking for one within them.
    memcpy(f.motor_model, "HX40-MID", 8);
    const uint8_t gd[4] = {3, 0, 1, 2};
    memcpy(f.gd_sw, gd, 4);
    uint8_t rec[cloud::kExtraRecordLen];
    cloud::encode_extra(f, rec);
    // The record goes through the encoder and back through the decoder, so the two must agree on
    // the layout. The box model was not set above and still has to appear.
    std::string text = console::decode_answer(kTopic + "extra_data/response/9", console::to_hex(rec, sizeof rec)).text;
    EXPECT_EQ(text.rfind("866123456789012: extra data iccid ", 0), 0u) << text;
    EXPECT_NE(text.find(" box_model NBox20 "), std::string::npos) << text;
    EXPECT_NE(text.find(" motor_model HX40-MID "), std::string::npos) << text;
    EXPECT_NE(text.find(" gd32_sw 03000102 "), std::string::npos) << text;
    EXPECT_EQ(text.find("answer, "), std::string::npos) << "raw bytes: " << text;
}

TEST(LiveView, LongLinesWrapAtBlanks) {
    // Width 0 turns wrapping off. Continuation rows begin with four blanks that count towards the
    // width, so at width 10 they hold six characters: the 26 letters split into 10, 6, 6 and 4,
    // and "end" gets its own row because "wxyz end" needs eight.
    struct Case {
        const char *line;
        int width;
        const char *wrapped;
    } cases[] = {
        {"short line", 20, "short line"},
        {"one two three four five six", 0, "one two three four five six"},
        {"one two three four five six", 10, "one two\n    three\n    four\n    five\n    six"},
        {"abcdefghijklmnopqrstuvwxyz end", 10, "abcdefghij\n    klmnop\n    qrstuv\n    wxyz\n    end"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(console::wrap_line(c.line, c.width), c.wrapped) << c.line;
    // A whole telemetry line fits 60 columns a row.
    std::string long_line(300, 'x');
    // Words of seven letters with a blank after each, so a row can be broken without cutting a
    // word.
    for (size_t i = 7; i < long_line.size(); i += 8)
        long_line[i] = ' ';
    std::string w = console::wrap_line(long_line, 60);
    size_t start = 0;
    // start moves past the line break before the next search, which begins from it. The last row
    // has no break after it and is measured after the loop.
    for (size_t nl = w.find('\n'); nl != std::string::npos; start = nl + 1, nl = w.find('\n', start))
        EXPECT_LE(nl - start, 60u);
    EXPECT_LE(w.size() - start, 60u);
}

} // namespace

#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "bench_peers.h"
#include "cloud/telemetry_record.h"
#include "console_client.h"
#include "support/child_process.h"
#include "support/programs.h"
#include "support/sandbox.h"

namespace {

// The record as hex text, the form in which the tests publish it.
std::string record_hex(const cloud::TelemetryFields &f) {
    uint8_t rec[cloud::kTelemetryLen];
    cloud::encode_telemetry(f, rec);
    return console::to_hex(rec, sizeof rec);
}

/* iot-cloud ARGS watch against the broker of this test, once it is watching. */
std::unique_ptr<iot_test::ChildProcess> start_watch(const std::string &args) {
    const std::string cmd = iot_test::program_command(std::string(IOT_BUILD_DIR) + "/tools/cloud/iot-cloud") + " " + args + " watch";
    auto p = std::make_unique<iot_test::ChildProcess>([cmd] {
        // A shell is needed because program_command returns quoted words, not an argument list.
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
        // Reached only when execl fails; 127 is what a shell reports for a command it cannot find.
        return 127;
    });
    // Waiting matters: a record published before the watch listens could be missed. EXPECT is used
    // because ASSERT cannot leave a function that returns a value.
    EXPECT_TRUE(p->wait_for_output("iot-cloud: watching")) << p->output();
    return p;
}

/* watch --fresh: the first record whole, an unchanged one not again, a changed one with only
 * what changed. */
TEST(LiveView, FreshWatchShowsWhatChanged) {
    iot_test::SandboxRoot dir;
    // Declared after the sandbox, so the broker is destroyed before its directory is removed.
    cloud_test::Broker broker(dir.path());
    ASSERT_TRUE(broker.start()) << "mosquitto did not start";
    // The held-back record counts towards the three: only two lines are printed, yet the watch
    // must end by itself with status 0.
    auto watcher = start_watch("--fresh --width 200 --count 3");
    iot_test::ChildProcess &watch = *watcher;

    console::Client c;
    std::string err;
    ASSERT_TRUE(c.connect(console::BrokerOptions{}, &err)) << err;
    cloud::TelemetryFields f;
    f.interval = 10;
    f.speed = 0;  // the motor controller has answered: lock and light are known
    const std::string topic = "cv/ebike/devices/866123456789012/common/data/";
    ASSERT_TRUE(c.publish(topic, record_hex(f)));
    ASSERT_TRUE(c.publish(topic, record_hex(f)));  // the same: held back
    f.bits_field8 |= 2;                              // the motor locked: only the bike part
    ASSERT_TRUE(c.publish(topic, record_hex(f)));
    int status = watch.wait(20000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << watch.output();
    const std::string out = watch.output();
    EXPECT_EQ(iot_test::count_of(out, "866123456789012 "), 2) << out;
    EXPECT_EQ(iot_test::count_of(out, "| packs "), 1) << "only the first record whole:\n" << out;
    // The bike part follows the IMEI directly, so no unchanged part was printed before it. The
    // part is shown whole although only the lock changed.
    EXPECT_NE(out.find("866123456789012 bike off lock locked"), std::string::npos) << out;
}

} // namespace

namespace {

/* A watch whose broker goes away ends and says so (it used to spin on the lost connection). */
TEST(LiveView, WatchEndsWhenTheBrokerGoes) {
    iot_test::SandboxRoot dir;
    cloud_test::Broker broker(dir.path());
    ASSERT_TRUE(broker.start()) << "mosquitto did not start";
    auto watcher = start_watch("");
    iot_test::ChildProcess &watch = *watcher;
    // Stopped only once the watch is running; earlier, this would test a failed connection instead
    // of a lost one.
    broker.stop();
    ASSERT_TRUE(watch.wait_for_output("the broker closed the connection", 1, 15000)) << watch.output();
    int status = watch.wait(5000);
    // Status 1 tells a lost broker from a watch that got its full count, which ends with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << watch.output();
}

} // namespace
