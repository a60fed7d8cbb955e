/*
 * What the bike and the phone app are told about the position: the GD32 link's position,
 * signal and satellite answers and the BLE/MCU link's position answer carry the GPS record's
 * values once the receiver has a fix. A recording device table stands in for the ports.
 */
#include <cstring>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "core/byte_io.h"
#include "core/device_table.h"
#include "gnss_bench.h"
#include "links/ble_link.h"
#include "links/frame.h"
#include "links/gd32_table.h"

namespace {

using namespace gnss_test;
using iot::get_le16;
using iot::get_le32;
using links::frame_build;
using Bytes = std::vector<uint8_t>;

std::mutex g_mu;
std::vector<Bytes> g_sent;

int record(const uint8_t *data, int len) {
    std::lock_guard<std::mutex> lk(g_mu);
    g_sent.emplace_back(data, data + len);
    return len;
}

/* The payload of the last frame sent with this id (a BLE package holds the frame after its
 * six-byte "AT>" head). */
Bytes answer_to(uint16_t id) {
    std::lock_guard<std::mutex> lk(g_mu);
    for (auto it = g_sent.rbegin(); it != g_sent.rend(); ++it) {
        size_t at = (it->size() > 6 && std::memcmp(it->data(), "AT>", 3) == 0) ? 6 : 0;
        const uint8_t *f = it->data() + at;
        if (it->size() >= at + FRAME_OVERHEAD && f[0] == FRAME_START && get_le16(f, FRAME_OFF_ID) == id)
            return Bytes(f + FRAME_OFF_PAYLOAD, f + FRAME_OFF_PAYLOAD + get_le16(f, FRAME_OFF_LEN));
    }
    return {};
}

void ask(void (*handler)(const uint8_t *, int), uint8_t src, uint16_t id) {
    uint8_t f[FRAME_OVERHEAD];
    size_t n = frame_build(f, sizeof f, NODE_BOX, src, id, nullptr, 0);
    handler(f, int(n));
}

class Answers : public GnssTest {
protected:
    static void SetUpTestSuite() {
        static dev_opencpu_ops table{};
        table.send_to_GD32 = record;
        table.send_to_bluetooth = record;
        table.send_to_ECU = record;
        dev_opencpu_register(&table);
    }
};

TEST_F(Answers, BikeAndAppAnswersCarryTheFix) {
    gps_module_ctl(1);
    ASSERT_TRUE(feed(sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")));
    ASSERT_TRUE(feed(sentence("GPGSV,1,1,3,01,45,100,41,02,45,100,38,03,45,100,19")));
    parse_slots();

    ask(dev_GD32_recv_handler, NODE_GD32, 0xf40a);
    Bytes pos = answer_to(0xf40a);
    ASSERT_EQ(pos.size(), 8u);
    EXPECT_NEAR(double(get_le32(pos.data(), 0)), 11516667.0, 1.0) << "longitude";
    EXPECT_NEAR(double(get_le32(pos.data(), 4)), 48117300.0, 1.0) << "latitude";
    ask(dev_GD32_recv_handler, NODE_GD32, 0xf409);
    EXPECT_EQ(answer_to(0xf409), (Bytes{41 + 38, 0})) << "signal figure";
    ask(dev_GD32_recv_handler, NODE_GD32, 0xf420);
    EXPECT_EQ(answer_to(0xf420), (Bytes{8, 0})) << "satellites in use";

    {
        std::lock_guard<std::mutex> lk(g_mu);
        g_sent.clear();
    }
    ask(dev_bluetooth_recv_handler, NODE_APP, 0xf40a);
    Bytes app = answer_to(0xf40a);
    ASSERT_EQ(app.size(), 8u);
    EXPECT_NEAR(double(int32_t(get_le32(app.data(), 4))), 48117300.0, 1.0);

    /* Receiver off: no fix, the bike hears zero satellites. */
    gps_module_ctl(0);
    ask(dev_GD32_recv_handler, NODE_GD32, 0xf420);
    EXPECT_EQ(answer_to(0xf420), (Bytes{0, 0}));
}

} // namespace
