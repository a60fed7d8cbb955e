/* Fleet boxes: identities derived from the index, the broker written into the box's settings. */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "sim/modem/modem.h"
#include "sim/world/box_identity.h"
#include "sim/world/world.h"
#include "support/sandbox.h"

namespace {

// Checks how a simulated box's identity is derived from its index, and the two writers that put an
// identity and a broker address into a sandbox root. The Luhn, index and broker-text cases call
// functions that need no root. The last two cases work on files below a SandboxRoot of their own,
// so no state passes between them, and look at the result from the reading side: through a Modem
// built on the root's state file, or in the text of iot.ini.
TEST(BoxIdentity, LuhnCheckDigitOfKnownNumbers) {
    // Published examples: an IMEI, the classic Luhn example, a test card number.
    EXPECT_EQ(sim::luhn_check_digit("49015420323751"), '8');
    // Doubling every second digit from the right, starting with the last, gives
    // 2+7+7+9+6+7+4+9+9+7 = 67, and 3 brings the sum to 70.
    EXPECT_EQ(sim::luhn_check_digit("7992739871"), '3');
    EXPECT_EQ(sim::luhn_check_digit("411111111111111"), '1');
    EXPECT_TRUE(sim::luhn_valid("490154203237518"));
    EXPECT_FALSE(sim::luhn_valid("490154203237517"));
    EXPECT_FALSE(sim::luhn_valid("49015420323751x"));
}

TEST(BoxIdentity, EveryIndexGetsItsOwnValidIdentity) {
    std::set<std::string> imeis, sns, iccids, imsis;
    // Both ends of the range and the steps where the index gains a digit (9 to 10, 99 to 100),
    // where wrong padding would show as a wrong length or a repeated number.
    const unsigned indexes[] = {0, 1, 2, 9, 10, 99, 100, 12345, sim::kMaxBoxIndex};
    for (unsigned k : indexes) {
        sim::BoxIdentity id = sim::box_identity(k);
        EXPECT_EQ(id.imei.size(), 15u) << k;
        EXPECT_TRUE(sim::luhn_valid(id.imei)) << id.imei;
        EXPECT_EQ(id.iccid.size(), 20u) << k;
        EXPECT_TRUE(sim::luhn_valid(id.iccid)) << id.iccid;
        EXPECT_EQ(id.iccid.substr(0, 2), "89") << "an ICCID starts with the telecom industry code";
        EXPECT_EQ(id.imsi.size(), 15u) << k;
        EXPECT_EQ(id.sn.size(), 15u) << k;
        imeis.insert(id.imei);
        sns.insert(id.sn);
        iccids.insert(id.iccid);
        imsis.insert(id.imsi);
    }
    // A set drops duplicates, so a size equal to the number of indexes means no two of them share
    // that number.
    size_t n = sizeof indexes / sizeof indexes[0];
    EXPECT_EQ(imeis.size(), n);
    EXPECT_EQ(sns.size(), n);
    EXPECT_EQ(iccids.size(), n);
    EXPECT_EQ(imsis.size(), n);
}

TEST(BoxIdentity, BrokerTextIsHostColonPort) {
    struct Case {
        const char *text;
        bool ok;
        const char *host;
        unsigned port;
    } cases[] = {
        {"10.77.0.1:1883", true, "10.77.0.1", 1883}, {"broker:65535", true, "broker", 65535},
        {"h:0", false, "", 0},        {"h:65536", false, "", 0}, {":1883", false, "", 0},
        {"h:", false, "", 0},         {"h", false, "", 0},       {"h:18x3", false, "", 0},
        {"a b:1883", false, "", 0},   {"h:-1", false, "", 0},
    };
    for (const Case &c : cases) {
        std::string host;
        unsigned port = 0;
        EXPECT_EQ(sim::parse_broker(c.text, &host, &port), c.ok) << c.text;
        // For refused text only the return value counts; host and port are not looked at.
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

/* The simulated modem of a provisioned root reports the box's identity; what the modem had
 * persisted besides the identity stays. */
TEST(BoxIdentity, ModemOfTheRootReportsTheWrittenIdentity) {
    iot_test::SandboxRoot root;
    std::string state = root("/.sim/modem/state.ini");
    ASSERT_TRUE(sim::write_box_identity(root.path(), sim::box_identity(1)));
    {
        // This modem is gone before the next identity is written, so its pin can reach the second
        // Modem only through the state file.
        sim::Modem modem(state);
        modem.s.pin = "4321";
        modem.persist_locked();
    }
    sim::BoxIdentity id = sim::box_identity(7);
    ASSERT_TRUE(sim::write_box_identity(root.path(), id));
    sim::Modem modem(state);
    EXPECT_EQ(modem.s.imei, id.imei);
    EXPECT_EQ(modem.s.sn, id.sn);
    EXPECT_EQ(modem.s.iccid, id.iccid);
    EXPECT_EQ(modem.s.imsi, id.imsi);
    EXPECT_EQ(modem.s.pin, "4321");
}

TEST(BoxIdentity, BrokerReplacesEveryBrokerAddressAndKeepsTheRest) {
    iot_test::SandboxRoot root;
    ASSERT_TRUE(sim::World::create_tree(root.path()));
    std::string before = root.read("/iot/conf/iot.ini");
    ASSERT_TRUE(sim::write_box_broker(root.path(), "10.77.0.1", 1884));
    std::string after = root.read("/iot/conf/iot.ini");
    for (const char *line : {"MqttHost=10.77.0.1\n", "MqttPort=1884\n", "MqttTestHost=10.77.0.1\n", "MqttTestPort=1884\n",
                             "MqttOfficialHost=10.77.0.1\n", "MqttOfficialPort=1884\n", "MqttPing=60\n",
                             "MqttUserName=bench\n", "ReportingInterval=10\n", "[IotCfg]\n"})
        EXPECT_NE(after.find(line), std::string::npos) << line << " missing from\n" << after;
    // Catches a broker address left under a key the list above does not name.
    EXPECT_EQ(after.find("127.0.0.1"), std::string::npos) << after;
    // Values must be replaced in place: a second copy of a key added to the file would pass the
    // searches above but change the line count.
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), std::count(before.begin(), before.end(), '\n'));
}

} // namespace
