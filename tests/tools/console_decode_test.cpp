// What the console shows of a telemetry record: blank fields as "-" (never 65535mV), lock and
// light as unknown while nothing was heard from the motor controller; and what the phone app
// of the simulated world shows of the box's answers: their numbers decoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_decode.h"
#include "links/frame.h"
#include "sim/ble/phone_app.h"

namespace {

// One record and what its line must and must not contain. The texts are searched for as parts of
// the line, so each case pins only the fields it is about.
struct Case {
    const char *name;
    void (*fill)(cloud::TelemetryFields *);
    std::vector<std::string> shown, not_shown;
};

TEST(ConsoleDecode, BlanksAreDashesAndUnreadStateIsNotShownAsKnown) {
    const Case cases[] = {
        {"restart: pack 1's charge read, the rest blank",
         [](cloud::TelemetryFields *f) { f->pack[0].soc = 87; },
         {"#1 87% -mV -mA -C", "speed -", "lock - light -"},
         {"65535", "255C", "free", "off |"}},
        {"the motor answered: lock and light known",
         [](cloud::TelemetryFields *f) {
             f->speed = 215;
             f->cadence = 70;
             f->support_level = 3;
             f->odo = 123456;
             f->bits_field8 = 0x0B;
         },
         {"bike on lock locked light on", "speed 215 cad 70 lvl 3", "odo 123456 range -"},
         {"65535"}},
        {"the motor answered, nothing set",
         [](cloud::TelemetryFields *f) {
             // Zero is a reading, not a blank. Setting the speed is enough to make lock and light
             // known, so the cleared flags now show as free and off where the first case shows
             // dashes.
             f->speed = 0;
             f->bits_field8 = 0;
         },
         {"bike off lock free light off", "speed 0 cad - lvl -"},
         {"65535", "255"}},
        {"a whole pack",
         [](cloud::TelemetryFields *f) {
             // Index 1 is shown as pack #2. Pack #1 stays blank here and must leave no trace in
             // the line.
             f->pack[1] = {50, 3650, 420, 25, 1, 0};
         },
         {"#2 50% 3650mV 420mA 25C chg"},
         {"#1"}},
    };
    for (const Case &c : cases) {
        cloud::TelemetryFields f;
        // Flags start cleared in each case, so the first case shows that zero flags alone are not
        // taken for an unlocked bike.
        f.bits_field8 = 0;
        c.fill(&f);
        const std::string line = console::telemetry_line("866123456789012", f);
        for (const std::string &s : c.shown)
            EXPECT_NE(line.find(s), std::string::npos) << c.name << ": no \"" << s << "\" in " << line;
        for (const std::string &s : c.not_shown)
            EXPECT_EQ(line.find(s), std::string::npos) << c.name << ": \"" << s << "\" in " << line;
    }
}

// Wraps a payload in a frame with the given id; the buffer is exactly payload plus FRAME_OVERHEAD.
std::vector<uint8_t> answer(uint16_t id, const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> f(payload.size() + FRAME_OVERHEAD);
    links::frame_build(f.data(), f.size(), NODE_APP, NODE_BOX, id, payload.data(), payload.size());
    return f;
}

TEST(PhoneAppAnswers, NumbersAreDecoded) {
    // Numbers travel low byte first: 74 0E is 0x0E74, 3700. Positions are signed millionths of a
    // degree (3C BB AF 00 is 11516732, 11.516732), and x, y, z are signed ten-thousandths, so F0
    // D8 FF FF is -10000, -1.0000.
    struct {
        uint16_t id;
        std::vector<uint8_t> payload;
        const char *shown;
    } cases[] = {
        {0xf402, {0x74, 0x0E}, "payload=740E voltage=3700"},
        {0xf409, {0x8C, 0x00}, " gnss_signal=140"},
        {0xf40b, {22}, " csq=22"},
        {0xf419, {1}, " lte=1"},
        {0xf401, {1, 0}, " working_mode=1"},
        {0xf40a, {0x3C, 0xBB, 0xAF, 0x00, 0xF4, 0x38, 0xDE, 0x02}, " lon=11.516732 lat=48.118004"},
        {0xf40c, {0x10, 0x27, 0, 0, 0xF0, 0xD8, 0xFF, 0xFF, 0, 0, 0, 0}, " x=1.0000 y=-1.0000 z=0.0000"},
        {0xf402, {0x74}, "payload=74"},  // too short for a number: the bytes only
    };
    for (const auto &c : cases) {
        const std::string line = sim::describe_app_frame(answer(c.id, c.payload));
        EXPECT_NE(line.find(c.shown), std::string::npos) << line;
    }
    // The loop would accept a line with a voltage after the single byte, so its absence is checked
    // on its own.
    EXPECT_EQ(sim::describe_app_frame(answer(0xf402, {0x74})).find("voltage"), std::string::npos);
}

} // namespace
