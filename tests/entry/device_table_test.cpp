/* The device service table: registration rules and forwarding through the slots. */
#include <gtest/gtest.h>

#include <string>

#include "box/device_table.h"

namespace {

// The stubs append to this one string, so a comparison checks which slots were called, in what
// order and with which arguments. Each test clears it before use.
std::string g_log;
// Returns 7 so that the test can tell a result passed through from a plain 0 or 1.
int t_init() { g_log += "init;"; return 7; }
int t_deinit() { g_log += "deinit;"; return 0; }
// Logs the length and the first byte, so it needs at least one byte of data.
int t_send_gd(const uint8_t *d, int n) { g_log += "gd:" + std::to_string(n) + ":" + std::to_string(d[0]) + ";"; return n; }
int t_post(const char *topic, const char *, int n) { g_log += std::string("post:") + topic + ";"; return n > 0; }
int t_gsensor(gsensor_info *out) { out->z = 1.0f; return 1; }
int t_gd_register(dev_frame_recv_cb cb) { g_log += cb ? "gdcb;" : "nocb;"; return 0; }
void frame_cb(const uint8_t *, int) {}

/* A table with only some slots: the sensor slot for the gyroscope is empty. */
dev_opencpu_ops test_table() {
    // The empty braces set every slot to null, and those not assigned below stay that way.
    dev_opencpu_ops t{};
    t.init = t_init;
    t.deinit = t_deinit;
    t.mqtt_post = t_post;
    t.send_to_GD32 = t_send_gd;
    t.GD32_recv_register = t_gd_register;
    t.get_gsensor_info = t_gsensor;
    return t;
}

TEST(DeviceTable, ForwardersBeforeRegistrationReturnZeroAndCallNothing) {
    // The registration outlives a test, so it is removed first. This makes the result independent
    // of the order in which the tests run.
    dev_opencpu_unregister();
    g_log.clear();
    const uint8_t frame[] = {0x02, 0x08};
    gsensor_info g{};
    gyroscope_info r{};
    mqtt_conf conf{};
    // Each forwarder has to look for a table before it calls through it; a missing table gives 0
    // instead of a jump through a null pointer.
    EXPECT_EQ(dev_send_to_GD32(frame, 2), 0);
    EXPECT_EQ(dev_send_to_bluetooth(frame, 2), 0);
    EXPECT_EQ(dev_send_to_ECU(frame, 2), 0);
    EXPECT_EQ(dev_mqtt_pub(frame, 2), 0);
    EXPECT_EQ(dev_mqtt_post("t", "p", 1), 0);
    EXPECT_EQ(dev_mqtt_connect(&conf), 0);
    EXPECT_EQ(dev_mqtt_disconnect(), 0);
    EXPECT_EQ(dev_opencpu_init(), 0);
    EXPECT_EQ(dev_opencpu_deinit(), 0);
    EXPECT_EQ(dev_GD32_recv_register(frame_cb), 0);
    EXPECT_EQ(dev_get_gsensor_info(&g), 0);
    EXPECT_EQ(dev_get_gyroscope_info(&r), 0);
    EXPECT_EQ(g_log, "");
}

TEST(DeviceTable, RegisteredTableDecidesAndASecondOneIsRefused) {
    dev_opencpu_unregister();
    g_log.clear();
    // Static storage keeps both tables valid for as long as registration may hold on to their
    // addresses.
    static const dev_opencpu_ops first = test_table();
    static const dev_opencpu_ops second = [] {
        dev_opencpu_ops t = test_table();
        // Differs from the first table in result and log, so a wrong replacement would show up
        // twice: as 99 and as "second;".
        t.send_to_GD32 = [](const uint8_t *, int) { g_log += "second;"; return 99; };
        return t;
    }();
    ASSERT_EQ(dev_opencpu_register(&first), 1);
    EXPECT_EQ(dev_opencpu_register(&second), 0);

    const uint8_t frame[] = {0x02, 0x08, 0x06};
    EXPECT_EQ(dev_send_to_GD32(frame, 3), 3) << "the first table stays in use";
    EXPECT_EQ(dev_opencpu_init(), 7);
    EXPECT_EQ(dev_mqtt_post("cv/ebike/devices/1/common/data/", "AB", 2), 1);
    EXPECT_EQ(dev_GD32_recv_register(frame_cb), 0);
    EXPECT_EQ(dev_send_to_bluetooth(frame, 3), 0) << "empty slot";

    gsensor_info g{};
    gyroscope_info r{};
    EXPECT_EQ(dev_get_gsensor_info(&g), 1);
    EXPECT_FLOAT_EQ(g.z, 1.0f);
    EXPECT_EQ(dev_get_gyroscope_info(&r), 0) << "empty sensor slot";
    // "gd:3:2" is three bytes starting with 0x02. It stands before "init", since a send is
    // forwarded without waiting for the init slot. The calls to empty slots left nothing here.
    EXPECT_EQ(g_log, "gd:3:2;init;post:cv/ebike/devices/1/common/data/;gdcb;");

    g_log.clear();
    // Removing a table calls its deinit slot. The second removal finds no table, so the log must
    // still hold a single "deinit;".
    EXPECT_EQ(dev_opencpu_unregister(), 1);
    EXPECT_EQ(g_log, "deinit;");
    EXPECT_EQ(dev_send_to_GD32(frame, 3), 0);
    EXPECT_EQ(dev_opencpu_unregister(), 1) << "nothing registered: still 1";
    EXPECT_EQ(g_log, "deinit;");
}

TEST(DeviceTable, LibraryTableFillsEverySlot) {
    const void *const slots[] = {
        (void *)dev_opencpu.init, (void *)dev_opencpu.deinit, (void *)dev_opencpu.mqtt_connect,
        (void *)dev_opencpu.mqtt_disconnect, (void *)dev_opencpu.mqtt_pub, (void *)dev_opencpu.mqtt_post,
        (void *)dev_opencpu.mqtt_recv_register, (void *)dev_opencpu.send_to_bluetooth,
        (void *)dev_opencpu.send_to_GD32, (void *)dev_opencpu.send_to_ECU,
        (void *)dev_opencpu.bluetooth_recv_register, (void *)dev_opencpu.GD32_recv_register,
        (void *)dev_opencpu.ECU_recv_register, (void *)dev_opencpu.get_gsensor_info,
        (void *)dev_opencpu.get_gyroscope_info,
    };
    // Stops the build when a slot is added or removed, so that the list above is brought up to
    // date and no new slot goes unchecked.
    static_assert(sizeof(dev_opencpu_ops) == 15 * sizeof(void *), "15 slots");
    // Slots are numbered from 1 in the message, in the order of the list.
    for (size_t i = 0; i < sizeof slots / sizeof slots[0]; ++i)
        EXPECT_NE(slots[i], nullptr) << "slot " << i + 1;
}

} // namespace
