// SNTP against a real NTP server (chronyd serving its local clock inside the test's network
// namespace) and against a scripted server that sends wrong or forged replies.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "bench_peers.h"
#include "cloud/sntp.h"
#include "cloud/wire.h"
#include "cloud_env.h"
#include "core/version.h"
#include "platform/host/os/iot_os.h"
#include "support/child_process.h"
#include "support/namespace.h"
#include "support/sandbox.h"

namespace {

constexpr int64_t kYear2001 = 978307200;

int64_t host_now() { return int64_t(time(nullptr)); }

TEST(SntpRealServer, SetsTheSandboxClockNeverTheHost) {
    ASSERT_TRUE(iot_test::in_private_network()) << "needs a private network namespace for port 123";
    iot_test::SandboxRoot root;
    cloud_test::NtpServer ntp(root.path());
    ASSERT_TRUE(ntp.start()) << root.read("/chrony.log");
    struct timeval wrong{kYear2001, 0};
    ASSERT_EQ(iot_settimeofday(&wrong), 0);
    ASSERT_LT(iot_time(), kYear2001 + 100);

    int64_t host_before = host_now(), mono_before = iot_monotonic_ms();
    int ok = 0;
    for (int i = 0; i < 20 && !ok; ++i) {  // chronyd may need a moment before it serves
        ok = sntp_start("127.0.0.1", 0);
        if (!ok)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_EQ(ok, 1) << root.read("/chrony.log");
    EXPECT_NEAR(double(iot_time()), double(host_now()), 3.0);  // the sandbox clock is right again
    EXPECT_TRUE(root.exists("/.host/clock_offset"));
    // The host clock advanced exactly as the monotonic clock did: nothing stepped it.
    int64_t host_elapsed = host_now() - host_before, mono_elapsed = (iot_monotonic_ms() - mono_before) / 1000;
    EXPECT_NEAR(double(host_elapsed), double(mono_elapsed), 2.0);
    // With an hour offset the clock lands an hour later.
    ASSERT_EQ(sntp_start("127.0.0.1", 1), 1);
    EXPECT_NEAR(double(iot_time()), double(host_now() + 3600), 3.0);
}

/* A scripted server on 127.0.0.1:123 answering each request through `reply`. */
class FakeNtp {
public:
    using Reply = std::function<void(int fd, const sockaddr_in &to, const uint8_t *req)>;
    explicit FakeNtp(Reply r, in_addr_t host = INADDR_LOOPBACK) : reply_(std::move(r)) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(123);
        a.sin_addr.s_addr = htonl(host);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        bound_ = bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        timeval tv{0, 100000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        thread_ = std::thread([this] { loop(); });
    }
    ~FakeNtp() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    bool bound() const { return bound_; }
    int fd() const { return fd_; }
    int requests() const { return requests_.load(); }

private:
    void loop() {
        while (!stop_) {
            uint8_t req[128];
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            ssize_t n = recvfrom(fd_, req, sizeof req, 0, reinterpret_cast<sockaddr *>(&from), &fl);
            if (n >= 48) {
                ++requests_;
                reply_(fd_, from, req);
            }
        }
    }
    Reply reply_;
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

/* The scripted servers' time: a month after the build day (earlier times are refused). */
const uint32_t kServerSeconds = uint32_t(iot_build_day() + 30 * 86400 + cloud::kNtpUnixOffset);

std::vector<uint8_t> reply_to(const uint8_t *req, uint8_t mode, bool echo, uint8_t stratum = 1) {
    std::vector<uint8_t> r(48, 0);
    r[0] = uint8_t(0x20 | mode);
    r[1] = stratum;
    if (echo)
        memcpy(r.data() + 24, req + 40, 8);
    cloud::put_be32(r.data(), 40, kServerSeconds);
    return r;
}

void send_to(int fd, const sockaddr_in &to, const std::vector<uint8_t> &r, size_t from = 0, size_t n = 0) {
    sendto(fd, r.data() + from, n ? n : r.size() - from, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

class SntpScripted : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iot_test::in_private_network()) << "needs a private network namespace for port 123";
        cloud::sntp_set_wait_ms(300);
        struct timeval wrong{kYear2001, 0};
        iot_settimeofday(&wrong);
    }
    void TearDown() override { cloud::sntp_set_wait_ms(1000); }
    bool clock_set() const { return iot_time() > int64_t(kServerSeconds - cloud::kNtpUnixOffset) - 10; }
    iot_test::SandboxRoot root_;
};

TEST_F(SntpScripted, ClientModeReplyRejected) {
    FakeNtp s([](int fd, const sockaddr_in &to, const uint8_t *req) { send_to(fd, to, reply_to(req, 3, true)); });
    ASSERT_TRUE(s.bound());
    EXPECT_EQ(sntp_start("127.0.0.1", 0), 0);
    EXPECT_FALSE(clock_set());
}

TEST_F(SntpScripted, ForgedRepliesIgnored) {
    // A reply that does not echo the request's transmit time, and one from another port.
    FakeNtp s([](int fd, const sockaddr_in &to, const uint8_t *req) {
        send_to(fd, to, reply_to(req, 4, false));
        int other = socket(AF_INET, SOCK_DGRAM, 0);
        send_to(other, to, reply_to(req, 4, true));
        close(other);
    });
    ASSERT_TRUE(s.bound());
    EXPECT_EQ(sntp_start("127.0.0.1", 0), 0);
    EXPECT_FALSE(clock_set());
}

TEST_F(SntpScripted, ReplyInTwoPartsAccepted) {
    FakeNtp s([](int fd, const sockaddr_in &to, const uint8_t *req) {
        std::vector<uint8_t> r = reply_to(req, 4, true);
        send_to(fd, to, r, 0, 40);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        send_to(fd, to, r, 40, 8);
    });
    ASSERT_TRUE(s.bound());
    EXPECT_EQ(sntp_start("127.0.0.1", 0), 1);
    EXPECT_TRUE(clock_set());
    EXPECT_NEAR(double(iot_time()), double(int64_t(kServerSeconds) - cloud::kNtpUnixOffset), 3.0);
}

/* The first server answers with a kiss-of-death (stratum 0, time 0): the clock stays, the
 * loop goes on to the second server and takes its time. */
TEST(SntpLoop, KissOfDeathIsSkippedForTheNextServer) {
    ASSERT_TRUE(iot_test::in_private_network()) << "needs a private network namespace for port 123";
    cloud_test::ConfiguredBox box("SntpServer1=127.0.0.1\nSntpServer2=127.0.0.2\n");
    cloud::sntp_set_wait_ms(300);
    struct timeval wrong{kYear2001, 0};
    iot_settimeofday(&wrong);
    FakeNtp kod([](int fd, const sockaddr_in &to, const uint8_t *req) {
        std::vector<uint8_t> r = reply_to(req, 4, true, 0);
        memcpy(r.data() + 12, "RATE", 4);
        cloud::put_be32(r.data(), 40, 0);
        send_to(fd, to, r);
    });
    FakeNtp good([](int fd, const sockaddr_in &to, const uint8_t *req) { send_to(fd, to, reply_to(req, 4, true)); },
                 INADDR_LOOPBACK + 1);
    ASSERT_TRUE(kod.bound() && good.bound());
    /* In a child: a loop that never finds a usable server fails the test instead of hanging. */
    iot_test::ChildProcess child([] {
        stnp_handle_loop(nullptr);  // ends once a server set the clock
        int64_t off = iot_time() - (int64_t(kServerSeconds) - cloud::kNtpUnixOffset);
        return off >= -3 && off <= 3 ? 0 : 1;
    });
    int status = child.wait(20000);
    cloud::sntp_set_wait_ms(1000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the clock was not set from the second server";
    EXPECT_GE(kod.requests(), 1);
}

TEST_F(SntpScripted, NoServerNoNameFails) {
    EXPECT_EQ(sntp_start("127.0.0.1", 0), 0);  // nothing listens
    EXPECT_EQ(sntp_start("", 0), 0);
    EXPECT_FALSE(clock_set());
}

} // namespace
