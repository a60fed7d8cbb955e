/* Name resolution of host builds: numeric addresses and the sandbox's /etc/hosts only. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "platform/host/os/iot_os.h"
#include "support/sandbox.h"

namespace {

// Resolves names through iot_getaddrinfo against a hosts file written into the sandbox. The helper
// asks for an IPv4 datagram address on port 123, frees the result list itself and returns the
// address as text, or an empty string on failure with the error code left in rc.
std::string resolve(const char *name, int *rc) {
    struct addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo *res = nullptr;
    *rc = iot_getaddrinfo(name, "123", &hints, &res);
    if (*rc != 0 || !res)
        return "";
    char text[INET_ADDRSTRLEN] = {0};
    // The cast is valid because the hints restrict results to AF_INET.
    auto *sin = reinterpret_cast<sockaddr_in *>(res->ai_addr);
    inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
    EXPECT_EQ(ntohs(sin->sin_port), 123);
    iot_freeaddrinfo(res);
    return text;
}

TEST(OsBoundary, NamesResolveFromTheSandboxHostsFileOnly) {
    iot_test::SandboxRoot root;
    // The file has a comment line, a double blank, a mixed-case alias and a trailing comment. The
    // word "the" occurs only in that comment, so it must not resolve.
    root.write("/etc/hosts", "# bench hosts\n127.0.0.1 localhost\n127.0.0.7 ntp.example.test  Time.Example.Test # the time server\n");
    struct Case {
        const char *name;
        const char *addr; /* "" : not resolved */
    } cases[] = {
        {"127.0.0.9", "127.0.0.9"},
        {"ntp.example.test", "127.0.0.7"},
        {"time.example.test", "127.0.0.7"},
        {"localhost", "127.0.0.1"},
        {"pool.ntp.org", ""}, /* never asked of the machine's resolver */
        {"the", ""},
    };
    for (const Case &c : cases) {
        int rc = 0;
        EXPECT_EQ(resolve(c.name, &rc), c.addr) << c.name;
        if (!*c.addr) {
            EXPECT_EQ(rc, EAI_NONAME) << c.name;
        }
    }
}

} // namespace
