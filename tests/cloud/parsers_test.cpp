// Parsers of the cloud link: the broker text of switch servers, the host:port splitter and
// the request id of a topic.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cloud/cloud_commands.h"
#include "cloud/cloud_dispatch.h"
#include "cloud_env.h"

namespace {

struct BrokerCase {
    const char *name;
    std::string text;
    int result;
    const char *host, *port, *user, *pass;  // expected settings afterwards
};

TEST(BrokerText, StoresTheFieldsItHas) {
    const char *kHost = "127.0.0.1", *kPort = "1883", *kUser = "bench", *kPass = "bench-pass";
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
    };
    for (const BrokerCase &c : cases) {
        cloud_test::ConfiguredBox box;
        uint16_t len = uint16_t(c.text.size());
        EXPECT_EQ(handle_mqtt_info(c.text.c_str(), &len), c.result) << c.name;
        EXPECT_EQ(box.setting("MqttHost"), c.host) << c.name;
        EXPECT_EQ(box.setting("MqttPort"), c.port) << c.name;
        EXPECT_EQ(box.setting("MqttUserName"), c.user) << c.name;
        EXPECT_EQ(box.setting("MqttUserPass"), c.pass) << c.name;
    }
}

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
        char host[256] = {0}, port[16] = {0};
        // Bytes behind the text must never be read into the port.
        char text[64];
        memset(text, '9', sizeof text);
        memcpy(text, c.text, strlen(c.text) + 1);
        EXPECT_EQ(get_lock_url_info(text, host, port), c.result) << c.text;
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_STREQ(port, c.port) << c.text;
    }
    std::string far(260, 'a');
    far += ":80";
    char host[300] = {0}, port[16] = {0};
    EXPECT_EQ(get_lock_url_info(far.c_str(), host, port), 0);
}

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
        char id[32];
        EXPECT_EQ(cloud::parse_request_id(c.topic, id, sizeof id), c.ok) << c.topic;
        EXPECT_STREQ(id, c.id) << c.topic;
    }
}

} // namespace
