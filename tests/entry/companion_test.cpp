/* Command verbs, the IMEI, version texts, the launcher's callbacks and notifications, the
 * power items and the power-on/off reason files. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/companion.h"
#include "core/entry.h"
#include "core/launcher_iface.h"
#include "support/sandbox.h"

namespace {

TEST(Verbs, SetImeiAndAppReadyByVerb) {
    // The cases build on each other: the IMEI is kept between them, so a refused verb must leave
    // the value of the last accepted one. In "set_imei_12ab" reading stops at the first character
    // that is not a digit, which gives 12.
    struct Case {
        const char *verb;
        uint64_t imei; /* expected afterwards */
    } cases[] = {
        {"set_imei_861234567890123", 861234567890123ull},
        {"set_imei:866000000000001", 866000000000001ull}, /* any separator character */
        {"set_imei", 866000000000001ull},                  /* no number: refused, not read past */
        {"set_imeX_1", 866000000000001ull},
        {"SET_IMEI_1", 866000000000001ull},
        {nullptr, 866000000000001ull},
        {"set_imei_12ab", 12ull},
    };
    for (const Case &c : cases) {
        execute_command(c.verb);
        EXPECT_EQ(getimei(), c.imei) << (c.verb ? c.verb : "(null)");
    }

    // The flag is cleared first so that the loop can show it staying 0. The verb has to match
    // whole and in lower case: a trailing space, a shortened form or capitals do not count.
    clear_app_init_success();
    for (const char *not_it : {"app_init_success ", "app_init", "APP_INIT_SUCCESS", "execute_start", "force_reboot_bt"}) {
        execute_command(not_it);
        EXPECT_EQ(get_app_init_success(), 0) << not_it;
    }
    execute_command("app_init_success");
    EXPECT_EQ(get_app_init_success(), 1);
}

TEST(Companion, VersionTextsByType) {
    // Where len is one more than the text, the terminator is compared too: "corvan_v1.0.0" has 13
    // characters and len 14. Type 2 reports success without writing, unlike the types outside 1 to
    // 9, which return 0.
    struct Case {
        int type;
        int ret;
        const char *text; /* nullptr: nothing written */
        size_t len;       /* bytes compared */
    } cases[] = {
        {1, 1, "corvan_v1.0.0", 14},
        {2, 1, nullptr, 0},
        {3, 1, "iot_corvan_V1.2.2.1-2023.04.10", 31},
        {4, 1, "NA\x7f", 3}, /* no terminator */
        {5, 1, "NA\x7f", 3},
        {6, 1, "rb203_main_V1.0.0", 18},
        {7, 1, "NA", 3},
        {8, 1, "NA", 3},
        {9, 1, "NA", 3},
        {0, 0, nullptr, 0},
        {10, 0, nullptr, 0},
        {-1, 0, nullptr, 0},
    };
    for (const Case &c : cases) {
        char out[64];
        // The filler shows which bytes were written. For types 4 and 5 the third byte must still
        // be 0x7f, so "NA" came without a terminator, while types 7 to 9 have a zero there.
        memset(out, 0x7f, sizeof out);
        EXPECT_EQ(iot_get_ver(c.type, out), c.ret) << c.type;
        if (c.text)
            EXPECT_EQ(memcmp(out, c.text, c.len), 0) << c.type << ": " << std::string(out, c.len);
        else
            EXPECT_EQ(out[0], 0x7f) << c.type;
    }
}

std::string g_seen;
// The text is built from pointer and length, so the message needs no terminator.
void bt_cb(const void *msg, int len) { g_seen += "bt:" + std::string(static_cast<const char *>(msg), len) + ";"; }
void event_cb(const char *source, const char *event) { g_seen += std::string(source) + ":" + event + ";"; }

TEST(Companion, CallbacksReachTheLauncherOnlyWhenSetAndGiven) {
    g_seen.clear();
    // Setting null is accepted and leaves no callback, so the two messages that follow vanish
    // without a trace in g_seen.
    EXPECT_EQ(init_cb(nullptr), 1);
    cb_bt_msg("x", 1);
    cb_event_msg("gsensor", "motion");
    EXPECT_EQ(g_seen, "");

    // With both callbacks set, a call that has a null argument is still dropped: five calls are
    // made and two get through.
    const iot_cb_pair pair = {bt_cb, event_cb};
    EXPECT_EQ(init_cb(&pair), 1);
    cb_bt_msg("hello", 5);
    cb_bt_msg(nullptr, 3);
    cb_event_msg("gsensor", "fall");
    cb_event_msg(nullptr, "stop");
    cb_event_msg("gsensor", nullptr);
    EXPECT_EQ(g_seen, "bt:hello;gsensor:fall;");
    // The callbacks are global to the process, so they are taken out before other tests run.
    init_cb(nullptr);
}

} // namespace

/* The launcher's notification functions, exported from this test binary like the launcher
 * exports them; only the lock one exists here. */
static int g_lock_value = 0;
// C linkage keeps the plain name and default visibility lets it be exported, and a look-up by name
// at run time needs both.
extern "C" __attribute__((visibility("default"))) void iot_launcher_moving_lock(int value) { g_lock_value = value; }

namespace {

TEST(Companion, LauncherNotificationsAreLookedUpAtCallTime) {
    // The 1 means that the function was found and called. A function that is absent, or a null
    // name, gives 0 and is no error for the caller.
    EXPECT_EQ(iot_notify_moving_lock(1), 1);
    EXPECT_EQ(g_lock_value, 1);
    EXPECT_EQ(iot_notify_moving_unlock(1), 0) << "a launcher without it: nothing happens";
    EXPECT_EQ(iot_launcher_notify(nullptr, 1), 0);
}

// Item 0 can be switched both ways, but turning 9 off and 5 on is refused with 0. Reading then
// gives 1 for 5 and 9 alone, also for numbers just outside the range, such as -1 and 10.
TEST(Companion, PowerItems) {
    EXPECT_EQ(iot_onoff_pwr(0, 1), 1);
    EXPECT_EQ(iot_onoff_pwr(0, 0), 1);
    EXPECT_EQ(iot_onoff_pwr(9, 0), 0);
    EXPECT_EQ(iot_onoff_pwr(5, 1), 0);
    for (int type = -1; type <= 10; ++type)
        EXPECT_EQ(iot_get_onoff_pwr(type), type == 5 || type == 9 ? 1 : 0) << type;
}

TEST(Companion, PowerReasonFiles) {
    iot_test::SandboxRoot root;
    const std::string on = "/sys/bus/spmi/drivers/qcom,qpnp-power-on/on_reason";
    const std::string off = "/sys/bus/spmi/drivers/qcom,qpnp-power-on/off_reason";
    // Must come before the first write, while the new root has no such files. The -1 keeps a
    // missing file apart from an empty or non-numeric one, which reads as 0.
    EXPECT_EQ(check_on_reson(), -1) << "missing file";
    EXPECT_EQ(check_off_reson(), -1);
    struct Case {
        const char *content;
        int value;
    } cases[] = {{"", 0}, {"64\n", 64}, {"123456789", 12345678} /* 8 characters */, {"x", 0}};
    for (const Case &c : cases) {
        root.write(on, c.content);
        root.write(off, c.content);
        EXPECT_EQ(check_on_reson(), c.value) << c.content;
        EXPECT_EQ(check_off_reson(), c.value) << c.content;
    }
}

TEST(Entry, BootCodeBits) {
    // The code is read first because it may already hold a bit. Codes 5 and -1 change nothing,
    // code 1 adds 0x02 and code 0 adds 0x01. Bits are only added, so both together give 0x03.
    uint8_t start = get_sysboot_code();
    set_sysboot_code(5);
    set_sysboot_code(-1);
    EXPECT_EQ(get_sysboot_code(), start);
    set_sysboot_code(1);
    EXPECT_EQ(get_sysboot_code(), start | 0x02);
    set_sysboot_code(0);
    EXPECT_EQ(get_sysboot_code(), 0x03);
    EXPECT_EQ(mp_testing(), 0);
}

} // namespace
