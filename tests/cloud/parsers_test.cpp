// Parsers of the cloud link: the broker text of switch servers, the host:port splitter and
// the request id of a topic.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cloud/cloud_commands.h"
#include "cloud/cloud_dispatch.h"
#include "cloud_env.h"

namespace {

// One row of the table. The last four members are what the settings must hold after the call, so a
// refused text repeats the starting values and a partly stored one fails. They are bare pointers,
// so the strings behind them must outlive the table.
struct BrokerCase {
    const char *name;
    std::string text;
    int result;
    const char *host, *port, *user, *pass;  // expected settings afterwards
};

TEST(BrokerText, StoresTheFieldsItHas) {
    const char *kHost = "127.0.0.1", *kPort = "1883", *kUser = "bench", *kPass = "bench-pass";
    // 54 characters is the longest host accepted and 55 is refused. The string is a named variable
    // because its row keeps only the pointer from c_str().
    const std::string host54(54, 'h');
    // A user name is stored only when a second comma closes it: "b.example:8883,alice" changes
    // host and port but keeps the old user. Likewise a third comma after "pw" leaves the old
    // password in place while host, port and user are stored. A user or password that is too long,
    // or an empty password, refuses the whole text, host and port included.
    BrokerCase cases[] = {
        {"host and port", "mqtt.example.net:1884", 1, "mqtt.example.net", "1884", kUser, kPass},
        {"host, port, user", "b.example:8883,alice", 1, "b.example", "8883", kUser, kPass},
        {"all four", "b.example:1885,alice,s3cret", 1, "b.example", "1885", "alice", "s3cret"},
        {"third comma keeps password", "b.example:1886,alice,pw,extra", 1, "b.example", "1886", "alice", kPass},
        {"no colon", "b.example-1883", 0, kHost, kPort, kUser, kPass},
        {"star ends the text", "b.example*:1883", 0, kHost, kPort, kUser, kPass},
        {"control char ends the text", std::string("b.ex\x01:1883"), 0, kHost, kPort, kUser, kPass},
        {"star ends the password", "h.example:1887,bob,pw*junk", 1, "h.example", "1887", "bob", "pw"},
        {"colon at 63", std::string(63, 'h') + ":1883", 0, kHost, kPort, kUser, kPass},
        {"two-digit port", "h.example:80", 1, "h.example", "80", kUser, kPass},
        // Refused whole: the box must never restart onto settings it cannot read back.
        {"host longer than the file holds", std::string(55, 'h') + ":1884", 0, kHost, kPort, kUser, kPass},
        {"longest host", host54 + ":1884", 1, host54.c_str(), "1884", kUser, kPass},
        {"empty host", ":1884", 0, kHost, kPort, kUser, kPass},
        {"port 0", "h.example:0", 0, kHost, kPort, kUser, kPass},
        {"port past 65535", "h.example:65536", 0, kHost, kPort, kUser, kPass},
        {"six-digit port", "h.example:188300", 0, kHost, kPort, kUser, kPass},
        {"port with letters", "h.example:18a3,alice,pw", 0, kHost, kPort, kUser, kPass},
        {"empty port", "h.example:,alice,pw", 0, kHost, kPort, kUser, kPass},
        {"user name too long", "h.example:1884," + std::string(32, 'u') + ",pw", 0, kHost, kPort, kUser, kPass},
        {"password too long", "h.example:1884,alice," + std::string(32, 'p'), 0, kHost, kPort, kUser, kPass},
        {"empty password", "h.example:1884,alice,", 0, kHost, kPort, kUser, kPass},
        {"comment characters read back whole", "h.example:1884,al;ce,p#ss;w", 1, "h.example", "1884", "al;ce", "p#ss;w"},
        {"edge blanks read back whole", "h.example:1884,alice, pw ", 1, "h.example", "1884", "alice", " pw "},
    };
    for (const BrokerCase &c : cases) {
        // A new box for each row, so settings stored by one row cannot satisfy the next.
        cloud_test::ConfiguredBox box;
        uint16_t len = uint16_t(c.text.size());
        EXPECT_EQ(handle_mqtt_info(c.text.c_str(), &len), c.result) << c.name;
        EXPECT_EQ(box.setting("MqttHost"), c.host) << c.name;
        EXPECT_EQ(box.setting("MqttPort"), c.port) << c.name;
        EXPECT_EQ(box.setting("MqttUserName"), c.user) << c.name;
        EXPECT_EQ(box.setting("MqttUserPass"), c.pass) << c.name;
    }
}

// The splitter stops at the first character that is not a digit or after five digits, so "81\r\n"
// gives port 81 and "1883012" gives 18830. Unlike the broker text, a port that is too long is cut
// and not refused.
TEST(LockUrl, PortDigitsUpToTheEndOfTheText) {
    struct {
        const char *text;
        int result;
        const char *host, *port;
    } cases[] = {
        {"lock.example:80", 1, "lock.example", "80"},
        {"lock.example:443", 1, "lock.example", "443"},
        {"lock.example:8080", 1, "lock.example", "8080"},
        {"lock.example:18830", 1, "lock.example", "18830"},
        {"lock.example:1883012", 1, "lock.example", "18830"},  // at most five digits
        {"lock.example:81\r\n", 1, "lock.example", "81"},
        {"lock.example", 0, "", ""},
    };
    for (auto &c : cases) {
        // Zeroed because the row without a colon expects both outputs to be empty strings.
        char host[256] = {0}, port[16] = {0};
        // Bytes behind the text must never be read into the port.
        char text[64];
        // With '9' behind the terminator, a parser that ran past the end of "lock.example:80"
        // would return 80999 instead of 80.
        memset(text, '9', sizeof text);
        memcpy(text, c.text, strlen(c.text) + 1);
        EXPECT_EQ(get_lock_url_info(text, host, port), c.result) << c.text;
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_STREQ(port, c.port) << c.text;
    }
    // 260 characters stand before the colon, more than the 256 bytes the rows above give the host.
    // The buffer here has 300 bytes, so the expected 0 has to come from the parser's own limit.
    std::string far(260, 'a');
    far += ":80";
    char host[300] = {0}, port[16] = {0};
    EXPECT_EQ(get_lock_url_info(far.c_str(), host, port), 0);
}

// The slash after "request" decides: with it and nothing behind, the topic is accepted with an
// empty id; without it the topic is refused. The last row has a 36-character id, which is cut to
// 31 so that the terminator fits in the 32 bytes.
TEST(RequestId, TakenFromTheLastLevel) {
    struct {
        const char *topic;
        bool ok;
        const char *id;
    } cases[] = {
        {"cv/ebike/devices/860000000000001/cmd/request/42", true, "42"},
        {"cv/ebike/devices/860000000000001/cmd/request/", true, ""},
        {"cv/ebike/devices/860000000000001/cmd/request", false, ""},
        {"cv/ebike/devices/860000000000001/cmd/other/1", false, ""},
        {"cv/ebike/devices/1/ota/request/abcdefghijklmnopqrstuvwxyz0123456789", true,
         "abcdefghijklmnopqrstuvwxyz01234"},
    };
    for (auto &c : cases) {
        // Left uninitialised on purpose of the check below: a refused topic must also write an
        // empty string, since the id is compared for those rows too.
        char id[32];
        EXPECT_EQ(cloud::parse_request_id(c.topic, id, sizeof id), c.ok) << c.topic;
        EXPECT_STREQ(id, c.id) << c.topic;
    }
}

} // namespace
