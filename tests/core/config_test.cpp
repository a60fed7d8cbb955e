/* Typed IotCfg settings, MQTT readers, start-up load and the small files beside the INI. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/config.h"
#include "core/files.h"
#include "core/ini.h"
#include "store_fixture.h"

namespace {

using store_test::StoreTest;

// Drives the IotCfg getters and setters against a sandboxed file tree and checks three views of
// each change: the return code, the stored text and the captured console output. Most tests load
// INI text through the fixture's load_ini, call one accessor, then read back through ini() or a
// matching getter; the start-up test writes the file itself and lets init_iotconfig load it. The
// loaded INI is state shared by the accessors, so tests reload it before each case that needs a
// known start. The last tests leave the INI and check small files that hold a single value each.
struct Number {
    const char *key;
    int (*get)(void);
    int (*set)(int);
    // What get must return when the key is absent, its value is empty or no INI is loaded at all.
    int fallback;
};
// Two tests walk this table, so a new row is checked for its default and for a round trip of 7. A
// setter that stores something other than 7 for 7 also needs an exception in the round trip, as
// LteTimeout has.
const Number kNumbers[] = {
    {"SensorLevel", get_sensor_level, set_sensor_level, 1},
    {"GPSInterval", get_gps_interval, set_gps_interval, 10},
    {"LowPowerThreshold", get_lowpower_threshold, set_lowpower_threshold, 20},
    {"BackupBatteryInterval", get_backupbattery_interval, set_backupbattery_interval, 200},
    {"SleepInterval", get_sleep_interval, set_sleep_interval, 180},
    {"BleAuth", get_systerm_backup, set_systerm_backup, 10},
    {"LteTimeout", get_lte_reboot_timeout, set_lte_reboot_timeout, 10800},
    {"BTAuthTimeout", get_bt_auth_timeout, set_bt_auth_timeout, 5},
    {"WorkingMode", get_workingMode, set_workingMode, 10},
    {"ReportingInterval", get_mqtt_report_interval, set_mqtt_report_interval, 0},
};

TEST_F(StoreTest, NumbersDefaultWhenAbsentEmptyOrUnloaded) {
    // This pass must stay ahead of load_ini, because it checks the getters while nothing is
    // loaded.
    for (const Number &n : kNumbers)
        EXPECT_EQ(n.get(), n.fallback) << n.key << " unloaded";
    std::string empty = "[IotCfg]\n";
    for (const Number &n : kNumbers)
        empty += std::string(n.key) + "=\n";
    load_ini(empty);
    for (const Number &n : kNumbers)
        EXPECT_EQ(n.get(), n.fallback) << n.key << " empty";
    // BleAuth is present but empty here and checknv is absent, and both switches read as on. An
    // unset switch therefore means 1, not 0.
    EXPECT_EQ(get_enable_check_nv(), 1);
    EXPECT_EQ(get_bleauth(), 1);
}

TEST_F(StoreTest, NumbersRoundTripAsDecimal) {
    load_ini("[IotCfg]\n");
    for (const Number &n : kNumbers) {
        // 7 lies inside the range BTAuthTimeout keeps, so only LteTimeout, which raises short
        // values to 300, stores something else.
        ASSERT_EQ(n.set(7), 1) << n.key;
        char out[64];
        // The raw text is read as well as the typed getter, so a setter and getter that shared the
        // same wrong format could not hide it from the test.
        ASSERT_EQ(iniGetValue("IotCfg", n.key, out, sizeof out, nullptr), 1) << n.key;
        const int expect = !strcmp(n.key, "LteTimeout") ? 300 : 7;
        EXPECT_EQ(std::string(out), std::to_string(expect)) << n.key;
        EXPECT_EQ(n.get(), expect) << n.key;
    }
    // A leading zero must not switch to octal: 010 read that way would give 8 instead of 10.
    load_ini("[IotCfg]\nWorkingMode=010\n");
    EXPECT_EQ(get_workingMode(), 10) << "typed getters read decimal";
}

TEST_F(StoreTest, SettersClampTheirValues) {
    load_ini("[IotCfg]\n");
    // The two timeouts treat bad values differently. LteTimeout is raised to its minimum, so 120
    // becomes 300. BTAuthTimeout goes back to its default of 5 instead of the nearest limit, so
    // both 1 and 20 become 5, while 2 and 15 are kept.
    struct Case { int (*set)(int); int (*get)(void); int in, stored; } cases[] = {
        {set_lte_reboot_timeout, get_lte_reboot_timeout, 120, 300},
        {set_lte_reboot_timeout, get_lte_reboot_timeout, 300, 300},
        {set_lte_reboot_timeout, get_lte_reboot_timeout, 3600, 3600},
        {set_bt_auth_timeout, get_bt_auth_timeout, 20, 5},
        {set_bt_auth_timeout, get_bt_auth_timeout, 1, 5},
        {set_bt_auth_timeout, get_bt_auth_timeout, 2, 2},
        {set_bt_auth_timeout, get_bt_auth_timeout, 15, 15},
        {set_bt_auth, get_bt_auth, 7, 1},
        {set_bt_auth, get_bt_auth, 0, 0},
    };
    for (const Case &c : cases) {
        // A setter that had to adjust its value still returns 1, so a caller learns what was
        // stored only by reading it back.
        ASSERT_EQ(c.set(c.in), 1);
        EXPECT_EQ(c.get(), c.stored) << c.in;
    }
}

// One key serves both a switch and a number. get_bleauth and get_bt_auth reduce it to 0 or 1, with
// any nonzero value in the table, even -3, counting as on, while get_systerm_backup returns the
// number itself. Writing through either setter therefore changes what the other readers see.
TEST_F(StoreTest, BleAuthCarriesTwoMeanings) {
    struct Case { const char *value; int bleauth, backup; } cases[] = {
        {"0", 0, 0}, {"1", 1, 1}, {"10", 1, 10}, {"-3", 1, -3}};
    for (const Case &c : cases) {
        load_ini(std::string("[IotCfg]\nBleAuth=") + c.value + "\n");
        EXPECT_EQ(get_bleauth(), c.bleauth) << c.value;
        EXPECT_EQ(get_bt_auth(), c.bleauth) << c.value;
        EXPECT_EQ(get_systerm_backup(), c.backup) << c.value;
    }
}

TEST_F(StoreTest, CheckNvIsWrittenOnlyWhenNotAlreadyOne) {
    load_ini("[IotCfg]\nchecknv=1\n");
    // A return of 0 here means nothing had to be written, not that a write failed.
    EXPECT_EQ(set_enable_check_nv(), 0);
    load_ini("[IotCfg]\nchecknv=0\n");
    EXPECT_EQ(get_enable_check_nv(), 0);
    EXPECT_EQ(set_enable_check_nv(), 1);
    EXPECT_EQ(ini(), "[IotCfg]\nchecknv=1\n");
    load_ini("[IotCfg]\n");
    EXPECT_EQ(get_enable_check_nv(), 1) << "absent reads as on";
    EXPECT_EQ(set_enable_check_nv(), 1) << "absent is written";
    EXPECT_EQ(ini(), "[IotCfg]\nchecknv=1\n");
    // Only 1 counts as on when the key is present: 2 reads as 0, unlike BleAuth, where nonzero
    // values read as on.
    load_ini("[IotCfg]\nchecknv=2\n");
    EXPECT_EQ(get_enable_check_nv(), 0);
}

TEST_F(StoreTest, StartUpLoadSetsTheFactoryBootFlag) {
    // The file is written directly instead of through load_ini, so that init_iotconfig does the
    // loading and derives the boot flag from checknv: 0 clears it, and an absent key sets it.
    root_.write("/iot/conf/iot.ini", "[IotCfg]\nchecknv=0\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(init_iotconfig(), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("/init_iotconfig \n"), std::string::npos) << out;
    EXPECT_EQ(check_factory_booting(), 0);
    root_.write("/iot/conf/iot.ini", "[IotCfg]\n");
    EXPECT_EQ(init_iotconfig(), 1);
    EXPECT_EQ(check_factory_booting(), 1);

    // With no file the load fails, getters fall back to their defaults, and a setter returns 0
    // without creating a new INI.
    unlink(root_("/iot/conf/iot.ini").c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(init_iotconfig(), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" no_ini_file "), std::string::npos) << out;
    EXPECT_NE(out.find("/init_iotconfig iniFileLoad failed.\n"), std::string::npos) << out;
    EXPECT_EQ(get_workingMode(), 10);
    EXPECT_EQ(set_workingMode(1), 0);
    EXPECT_FALSE(root_.exists("/iot/conf/iot.ini"));

    // The test mode works although no INI is loaded. It is put back to 0 so that it does not carry
    // over into later tests in the same process.
    set_TestMode(1);
    EXPECT_EQ(get_TestMode(), 1);
    set_TestMode(0);
}

// Each test that needs complete MQTT settings starts from this text. The port is deliberately too
// large for 16 bits: 70000 - 65536 = 4464 is what the reader delivers and prints.
constexpr const char *kMqttFile =
    "[IotCfg]\n"
    "MqttHost=broker.example\n"
    "MqttPort=70000\n" /* cut to 16 bits */
    "MqttPing=60\n"
    "MqttUserName=box\n"
    "MqttUserPass=s3cret-pass\n"
    "MqttTestHost=test.example\n"
    "MqttTestPort=1884\n"
    "MqttOfficialHost=official.example\n"
    "MqttOfficialPort=8883\n";

TEST_F(StoreTest, MqttReaderFillsTheRecordAndNeverPrintsThePassword) {
    load_ini(kMqttFile);
    mqtt_conf conf;
    // Filling the record with nonzero bytes shows that the reader terminates its strings itself;
    // in a zeroed record a missing terminator would go unnoticed.
    memset(&conf, 0x55, sizeof conf);
    testing::internal::CaptureStdout();
    EXPECT_EQ(get_mqttinfo(&conf), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(conf.hostip, "broker.example");
    EXPECT_EQ(conf.port, (uint16_t)(70000 & 0xFFFF));
    EXPECT_EQ(conf.keepalive, 60);
    EXPECT_STREQ(conf.user_name, "box");
    EXPECT_STREQ(conf.user_pass, "s3cret-pass");
    EXPECT_NE(out.find("mqtt_conf->hostip: broker.example\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n mqtt_conf->port:4464\n"), std::string::npos) << out;
    // Searching for just the start of the password also catches a partly printed one.
    EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;

    EXPECT_EQ(get_mqttinfo(nullptr), 0);
    EXPECT_EQ(get_test_mqttinfo(&conf), 1);
    EXPECT_STREQ(conf.hostip, "test.example");
    EXPECT_EQ(conf.port, 1884);
    EXPECT_EQ(get_official_mqttinfo(&conf), 1);
    EXPECT_STREQ(conf.hostip, "official.example");
    EXPECT_EQ(conf.port, 8883);
}

TEST_F(StoreTest, MqttReadersNameTheFirstMissingKey) {
    struct Case {
        const char *drop;
        int (*read)(mqtt_conf *);
        const char *text;
    } cases[] = {
        {"MqttHost", get_mqttinfo, "read_MqttHost_failed  "},
        {"MqttPort", get_mqttinfo, "read_MqttPort_failed  "},
        {"MqttPing", get_mqttinfo, "read_MqttPing_failed  "},
        {"MqttUserName", get_mqttinfo, "read_MqttUserName_failed  "},
        {"MqttUserPass", get_mqttinfo, "read_MqttUserPass_failed  "},
        {"MqttTestHost", get_test_mqttinfo, "read_MqttTestHost_failed  "},
        {"MqttTestPort", get_test_mqttinfo, "read_MqttTestPort_failed  "},
        {"MqttOfficialHost", get_official_mqttinfo, "read_MqttOfficialHost_failed  "},
        {"MqttOfficialPort", get_official_mqttinfo, "read_MqttOfficialPort_failed  "},
    };
    // The whole file is reloaded for each case so that exactly one key is missing. The message
    // must then name that key, which ties each reader to the keys it requires.
    for (const Case &c : cases) {
        load_ini(kMqttFile);
        ASSERT_EQ(iniSetString("IotCfg", c.drop, nullptr), 1) << c.drop;
        mqtt_conf conf{};
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.read(&conf), 0) << c.drop;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
    }
    /* Without the password everything before it is filled. */
    load_ini(kMqttFile);
    // An empty password counts as missing, so the read fails. The fields read before it are still
    // filled, so a caller must go by the return value and not by whether the record looks
    // complete.
    iniSetString("IotCfg", "MqttUserPass", "");
    mqtt_conf conf{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(get_mqttinfo(&conf), 0);
    // The text is not needed, but the call is: it ends the capture, and googletest allows only one
    // capture of stdout at a time.
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(conf.hostip, "broker.example");
    EXPECT_EQ(conf.keepalive, 60);
    EXPECT_STREQ(conf.user_name, "box");
}

TEST_F(StoreTest, MqttWritersStoreAndReportFailures) {
    load_ini("[IotCfg]\n");
    EXPECT_EQ(set_domain_name("a.example"), 1);
    EXPECT_EQ(set_port_number(1883), 1);
    EXPECT_EQ(set_user_name("u"), 1);
    EXPECT_EQ(set_user_pass("p"), 1);
    EXPECT_EQ(set_test_domain_name("t.example"), 1);
    EXPECT_EQ(set_test_port_number(1884), 1);
    EXPECT_EQ(set_official_domain_name("o.example"), 1);
    EXPECT_EQ(set_official_port_number(1885), 1);
    // Comparing the whole file also fixes the order: new keys are appended in the order they were
    // set.
    EXPECT_EQ(ini(), "[IotCfg]\nMqttHost=a.example\nMqttPort=1883\nMqttUserName=u\nMqttUserPass=p\n"
                     "MqttTestHost=t.example\nMqttTestPort=1884\nMqttOfficialHost=o.example\n"
                     "MqttOfficialPort=1885\n");
    /* "MqttHost=" and the host must fit the 63 characters a line may hold. */
    const std::string longest(63 - 9, 'h');
    // "MqttHost=" takes 9 characters, so 54 remain for the host. One more makes a line of 64,
    // which the writer must refuse while leaving the file as it was.
    EXPECT_EQ(set_domain_name(longest.c_str()), 1);
    char out[64];
    iniGetValue("IotCfg", "MqttHost", out, sizeof out, nullptr);
    EXPECT_EQ(std::string(out), longest);
    const std::string before = ini();
    testing::internal::CaptureStdout();
    EXPECT_EQ(set_domain_name((longest + "h").c_str()), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("set_MqttHost_failed  \r"), std::string::npos);
    EXPECT_EQ(ini(), before) << "a line the reader could not see is never written";

    // Dropping the loaded INI makes each writer below fail, which gives access to its failure
    // text.
    iniFileFree();
    // The host writers report the failure with 0, but the two credential writers still return 1,
    // so for those the printed text is the only sign.
    struct Case { int (*set)(const char *); int result; const char *text; } texts[] = {
        {set_domain_name, 0, "set_MqttHost_failed  \r"},
        {set_test_domain_name, 0, "set_MqttTestHost_failed  \r"},
        {set_official_domain_name, 0, "set_MqttOfficialHost_failed  \r"},
        {set_user_name, 1, "set_MqttUserName_failed  \r"},
        {set_user_pass, 1, "set_MqttUserPass_failed  \r"},
    };
    for (const Case &c : texts) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.set("secret-value"), c.result) << c.text;
        std::string printed = testing::internal::GetCapturedStdout();
        // The match is exact, not a search, so a writer that echoed the value it was given would
        // fail here.
        EXPECT_EQ(printed, c.text);
    }
    struct NumCase { int (*set)(int); const char *text; } numbers[] = {
        {set_port_number, "set_MqttPort_failed  \r"},
        {set_test_port_number, "set_MqttTestPort_failed  \r"},
        {set_official_port_number, "set_MqttOfficialPort_failed  \r"},
    };
    for (const NumCase &c : numbers) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.set(1), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
    }
}

// The limit is on digits as well as on value: 00080 has five and gives 80, while 018830 has six
// and is refused although 18830 would be a valid port. Signs and blanks are refused too. Since 0
// stands for refusal, port 0 can't be told apart from bad text, and neither is usable.
TEST(BrokerPort, OneToFiveDigitsUpTo65535) {
    struct Case {
        const char *text;
        int port;
    } cases[] = {
        {"1", 1},       {"1883", 1883}, {"65535", 65535}, {"00080", 80}, {"0", 0},
        {"65536", 0},   {"99999", 0},   {"018830", 0},    {"", 0},       {"18a3", 0},
        {" 1883", 0},   {"1883 ", 0},   {"-1", 0},        {"+80", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse_broker_port(c.text, int(strlen(c.text))), c.port) << '"' << c.text << '"';
    // The text need not end at len: the fifth digit lies beyond the 4 given and is ignored.
    EXPECT_EQ(parse_broker_port("18830", 4), 1883) << "only len characters count";
    EXPECT_EQ(parse_broker_port(nullptr, 4), 0);
}

// A null user name or password means keep the stored one, while an empty one is an error. Host and
// user name are tried at their longest accepted length, 54 and 31 characters, and at one more.
// Values with comment characters, edge blanks or one kind of quote must survive the INI syntax; a
// password holding both kinds of quote is refused.
TEST_F(StoreTest, BrokerSettingsAreStoredWholeOrNotAtAll) {
    const std::string host54(54, 'h'), host55(55, 'h'), user31(31, 'u'), user32(32, 'u');
    struct Case {
        const char *name;
        std::string host;
        int port;
        const char *user, *pass;
        int result;
    } cases[] = {
        {"all four", "b.example", 1885, "alice", "s3cret", 1},
        {"host and port keep the credentials", "b.example", 1886, nullptr, nullptr, 1},
        {"comment characters read back whole", "b.example", 1887, "al;ce", "p#ss;w", 1},
        {"edge blanks and quotes read back whole", "b.example", 1888, "say \"hi\"", " pw ", 1},
        {"longest host the file holds", host54, 65535, nullptr, nullptr, 1},
        {"longest user name", "b.example", 1, user31.c_str(), nullptr, 1},
        {"host too long for the file", host55, 1884, nullptr, nullptr, 0},
        {"empty host", "", 1884, nullptr, nullptr, 0},
        {"port 0", "b.example", 0, nullptr, nullptr, 0},
        {"port past 65535", "b.example", 65536, nullptr, nullptr, 0},
        {"user name too long", "b.example", 1884, user32.c_str(), "pw", 0},
        {"empty user name", "b.example", 1884, "", "pw", 0},
        {"empty password", "b.example", 1884, "alice", "", 0},
        {"control character in the host", "b.ex\x04mple", 1884, nullptr, nullptr, 0},
        {"password with both quote characters", "b.example", 1884, "alice", "a'b\"c#", 0},
    };
    for (const Case &c : cases) {
        // Reloading gives each case the same old settings, so a kept credential can be recognised
        // as box or s3cret-pass.
        load_ini(kMqttFile);
        const std::string before = ini();
        EXPECT_EQ(set_mqtt_broker(c.host.c_str(), c.port, c.user, c.pass), c.result) << c.name;
        if (!c.result) {
            // One bad value must leave all four settings alone. With a valid host and an overlong
            // user name, for example, the new host must not reach the file either.
            EXPECT_EQ(ini(), before) << c.name;
            continue;
        }
        mqtt_conf conf{};
        testing::internal::CaptureStdout();
        ASSERT_EQ(get_mqttinfo(&conf), 1) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout().find(c.pass ? c.pass : "s3cret-pass"), std::string::npos)
            << "the password is never printed";
        EXPECT_EQ(conf.hostip, c.host) << c.name;
        EXPECT_EQ(conf.port, c.port) << c.name;
        EXPECT_STREQ(conf.user_name, c.user ? c.user : "box") << c.name;
        EXPECT_STREQ(conf.user_pass, c.pass ? c.pass : "s3cret-pass") << c.name;
    }
    EXPECT_EQ(set_mqtt_broker(nullptr, 1883, nullptr, nullptr), 0);
}

TEST_F(StoreTest, SmallFilesHoldOneValueEach) {
    // The bytes include 0x00 and 0xFF, so code that treated the data as a string would store or
    // return too little.
    const uint8_t auth[] = {0x00, 0x01, 0xFE, 0xFF, 0x10};
    EXPECT_EQ(save_auth_data(auth, sizeof auth), 1);
    EXPECT_EQ(root_.read("/iot/conf/auth.bin"), std::string((const char *)auth, sizeof auth));
    uint8_t back[128];
    EXPECT_EQ(load_auth_data(back, sizeof back), 5);
    EXPECT_EQ(memcmp(back, auth, 5), 0);
    // The return value is the number of bytes delivered: a buffer of 2 gets the first 2 of the 5
    // stored, and a missing file gives 0.
    EXPECT_EQ(load_auth_data(back, 2), 2);
    unlink(root_("/iot/conf/auth.bin").c_str());
    EXPECT_EQ(load_auth_data(back, sizeof back), 0);

    struct Tag { int (*set)(int); int (*get)(void); const char *path; } tags[] = {
        {set_foc_status, get_foc_status, "/iot/conf/foc.tag"},
        {set_led_status, get_led_status, "/iot/conf/led.tag"},
        {set_bottom_led_status, get_bottom_led_status, "/iot/conf/btnled.tag"},
    };
    for (const Tag &t : tags) {
        EXPECT_EQ(t.get(), 0) << t.path << " missing";
        // The tag files hold a flag, not the number passed in: 5 is stored as the single character
        // 1, with no line end.
        EXPECT_EQ(t.set(5), 1);
        EXPECT_EQ(root_.read(t.path), "1");
        EXPECT_EQ(t.get(), 1);
        EXPECT_EQ(t.set(0), 1);
        EXPECT_EQ(root_.read(t.path), "0");
        EXPECT_EQ(t.get(), 0);
    }

    EXPECT_EQ(get_usb_debug(), 0);
    // The file holds a code chosen from the argument, not the argument: 1 is written as 9 and 3 as
    // 12. get_usb_debug returns the code from the file, so its result can't be passed back to
    // set_usb_debugauth as it is.
    EXPECT_EQ(set_usb_debugauth(1), 1);
    EXPECT_EQ(root_.read("/etc/mode.cfg"), "9");
    EXPECT_EQ(get_usb_debug(), 9);
    EXPECT_EQ(set_usb_debugauth(3), 1);
    EXPECT_EQ(root_.read("/etc/mode.cfg"), "12");
    EXPECT_EQ(get_usb_debug(), 12);

    EXPECT_EQ(get_lte_ftm_mode(), 0);
    // Both ftm getters follow this file. Its content matters, not just its presence: emptied
    // below, it reads as 0 again.
    root_.write("/media/ram/iotdebug.ini", "1\n");
    EXPECT_EQ(get_lte_ftm_mode(), 1);
    EXPECT_EQ(get_modem_ftm_mode(), 1);
    root_.write("/media/ram/iotdebug.ini", "");
    EXPECT_EQ(get_lte_ftm_mode(), 0);
}

TEST_F(StoreTest, LibraryNameFile) {
    // One byte more than the 64 characters the reader delivers at most, for the terminator.
    char name[65];
    EXPECT_EQ(get_so_libiot(name), 0) << "missing";
    EXPECT_EQ(set_so_libiot("/iot/lib/libIotSvrEx.so"), 1);
    EXPECT_EQ(root_.read("/iot/conf/libiot.ini"), "/iot/lib/libIotSvrEx.so") << "no line end";
    EXPECT_EQ(get_so_libiot(name), 1);
    EXPECT_STREQ(name, "/iot/lib/libIotSvrEx.so");
    // The name ends at a line end or a zero byte. Five characters are too few and six are enough.
    // The null name marks the overlong case, where 64 of the 80 characters are expected.
    struct Case { std::string content; int result; const char *name; } cases[] = {
        {"/iot/lib/libIotSvr.so\r\nrest", 1, "/iot/lib/libIotSvr.so"},
        {std::string("abcdef\0gh", 9), 1, "abcdef"},
        {"abcde", 0, ""},
        {std::string(80, 'n'), 1, nullptr}, /* cut to 64 bytes */
    };
    for (const Case &c : cases) {
        root_.write("/iot/conf/libiot.ini", c.content);
        // Clearing the buffer removes the previous case's name, so the refused one must compare as
        // empty.
        memset(name, 0, sizeof name);
        EXPECT_EQ(get_so_filename(name), c.result) << c.content;
        if (c.name)
            EXPECT_STREQ(name, c.name);
        else
            EXPECT_EQ(std::string(name), std::string(64, 'n'));
    }
    /* A directory in the way: the write fails and says so. */
    unlink(root_("/iot/conf/libiot.ini").c_str());
    mkdir(root_("/iot/conf/libiot.ini").c_str(), 0755);
    // The entry inside keeps the directory from being removed with rmdir. Unlike a permission bit,
    // a directory in the way stops the write even when the tests run as root.
    mkdir(root_("/iot/conf/libiot.ini/x").c_str(), 0755);
    testing::internal::CaptureStdout();
    EXPECT_EQ(set_so_libiot("/iot/lib/libIotSvr.so"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " fp == NULL \r");
}

} // namespace
