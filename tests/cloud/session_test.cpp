// The MQTT session in-process against a real mosquitto, with the simulated modem giving the
// IMEI and the data call. The supervision pass is called directly; its sleeps go through the
// clock seam and return at once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <string>
#include <thread>
#include <vector>

#include "bench_peers.h"
#include "box/device_table.h"
#include "cellular/identity.h"
#include "cellular/lte.h"
#include "cloud/fleet_spread.h"
#include "cloud/mqtt_session.h"
#include "core/tcp_nodelay.h"
#include "cloud_env.h"
#include "session_bench.h"
#include "lib/zt_common_api/zt_common_api.h"
#include "platform/host/os/iot_os.h"
#include "sim/world/world.h"
#include "support/namespace.h"
#include "support/programs.h"

namespace {


int thread_count() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

/* Descriptors of this process's TCP sockets connected to the broker on 127.0.0.1:port. */
std::vector<int> sockets_to_broker(int port) {
    std::vector<int> fds;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d)) {
            int fd = atoi(e->d_name);
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            if (e->d_name[0] != '.' && fd != dirfd(d) && tcp_nodelay_of(fd) >= 0 &&
                getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) == 0 && peer.sin_family == AF_INET &&
                ntohs(peer.sin_port) == port)
                fds.push_back(fd);
        }
        closedir(d);
    }
    return fds;
}

/* A broker that takes connections and never answers: what each connection's CONNECT packet
 * asks for (protocol name and level), in order. */
class SilentBroker {
public:
    explicit SilentBroker(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ok_ = bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(fd_, 8) == 0;
        if (ok_)
            thread_ = std::thread([this] { run(); });
    }
    ~SilentBroker() {
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        close(fd_);
        for (int c : clients_)
            close(c);
    }
    bool ok() const { return ok_; }
    std::vector<std::string> connects() {
        std::lock_guard<std::mutex> lk(mu_);
        return connects_;
    }

private:
    void run() {
        for (;;) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            clients_.push_back(c);  // kept open, never answered
            uint8_t b[64];
            ssize_t n = recv(c, b, sizeof b, 0);
            // CONNECT: 0x10, remaining length (one byte here), name length, name, level.
            std::string what = "?";
            if (n >= 5 && b[0] == 0x10 && 4 + b[3] < n)
                what = std::string(reinterpret_cast<char *>(b + 4), b[3]) + " " + std::to_string(b[4 + b[3]]);
            std::lock_guard<std::mutex> lk(mu_);
            connects_.push_back(what);
        }
    }
    int fd_ = -1;
    bool ok_ = false;
    std::thread thread_;
    std::vector<int> clients_;
    std::mutex mu_;
    std::vector<std::string> connects_;
};

long rss_kib() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

class Session : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!iot_test::in_private_network())
            return;
        bench_ = new cloud_test::SessionBench("WorkingMode=1\n");
        broker_ = new cloud_test::Broker(bench_->root().path());
        ready_ = bench_->ready() && broker_->start();
    }
    static void TearDownTestSuite() {
        delete bench_;
        delete broker_;
    }
    static bool data_call_up() { return cloud_test::SessionBench::data_call_up(); }
    void SetUp() override {
        ASSERT_TRUE(ready_) << "needs a private network, mosquitto and the simulated modem's data call";
        ASSERT_TRUE(data_call_up());
    }
    /* Runs supervision passes until one reports a healthy session. After each pass the next
     * waits for the library to answer what that pass asked for (a connect, the subscriptions),
     * so the loop keeps the pace of the work on any machine, loaded or sanitized; a pass that
     * asked for nothing (one counting towards a redial) is followed at once. The limit is a
     * number of passes, a few redials' worth; the wait's bound only catches a hung library. */
    static bool until_healthy(int max_passes = 120) {
        constexpr uint32_t kHungMs = 60000;
        for (int pass = 0; pass < max_passes; ++pass) {
            if (check_mqqt_connected() == 0 && get_mqqt_connected() == 1)
                return true;
            if (!cloud::session_wait_settled(kHungMs))
                return false;
        }
        return false;
    }
    static cloud_test::SessionBench *bench_;
    static cloud_test::Broker *broker_;
    static bool ready_;
};
cloud_test::SessionBench *Session::bench_ = nullptr;
cloud_test::Broker *Session::broker_ = nullptr;
bool Session::ready_ = false;

TEST_F(Session, FirstCheckAfterStartDialsAtOnceAndSubscribes) {
    free_mqtt();
    cloud::session_reset_counters();
    int before = cloud::session_clients_created();
    check_mqqt_connected();
    EXPECT_EQ(cloud::session_clients_created(), before + 1);
    ASSERT_TRUE(until_healthy());
    EXPECT_EQ(get_mqtt_subscribel(), 1);
    EXPECT_EQ(get_mqtt_status(), 1);
    EXPECT_EQ(cloud::session_counters().failed_count, 0);
    // Publishing works while subscribed.
    EXPECT_EQ(opencpu_mqtt_post("cv/test/topic", "0102", 4), 1);
}

TEST_F(Session, EveryConnectTurnsNagleOffOnTheLiveSocket) {
    for (int connect = 1; connect <= 2; ++connect) {
        free_mqtt();
        cloud::session_reset_counters();
        ASSERT_TRUE(until_healthy());
        std::vector<int> fds = sockets_to_broker(broker_->port());
        ASSERT_EQ(fds.size(), 1u) << "connect " << connect;
        EXPECT_EQ(tcp_nodelay_of(fds[0]), 1) << "connect " << connect;
    }
}

TEST_F(Session, GatesThatKeepTheSessionFromDialling) {
    free_mqtt();
    cloud::session_reset_counters();
    int before = cloud::session_clients_created();
    // Shipping state, not in test mode: never dials.
    set_workingMode(10);
    set_TestMode(0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(check_mqqt_connected(), 0);
    EXPECT_EQ(cloud::session_clients_created(), before);
    // Test mode dials although not in service.
    set_TestMode(1);
    check_mqqt_connected();
    EXPECT_EQ(cloud::session_clients_created(), before + 1);
    set_TestMode(0);
    set_workingMode(1);
    // Data call down: the failed count is held at 26 and nothing dials.
    free_mqtt();
    release_lte();
    cloud::session_reset_counters();
    before = cloud::session_clients_created();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(check_mqqt_connected(), 0);
    EXPECT_EQ(cloud::session_counters().failed_count, 26);
    EXPECT_EQ(cloud::session_clients_created(), before);
    ASSERT_TRUE(data_call_up());
    check_mqqt_connected();  // the first check after the call returns dials at once
    EXPECT_EQ(cloud::session_clients_created(), before + 1);
    EXPECT_TRUE(until_healthy());
}

/* The broker's name is resolved from the sandbox's /etc/hosts only: a name listed there is
 * dialled, a name only the machine knows (localhost) is not. */
TEST_F(Session, HostNamesResolveFromTheSandboxHostsOnly) {
    addrinfo *machine = nullptr;
    ASSERT_NE(getaddrinfo("broker.test", nullptr, nullptr, &machine), 0) << "the machine knows broker.test";
    bench_->root().write("/etc/hosts", "127.0.0.1 broker.test\n");
    cloud_test::ScopedSetting host("MqttHost", "broker.test", "127.0.0.1");
    free_mqtt();
    cloud::session_reset_counters();
    EXPECT_TRUE(until_healthy()) << "broker.test from the sandbox's hosts";

    host.set("localhost");
    free_mqtt();
    cloud::session_reset_counters();
    int before = cloud::session_clients_created();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(check_mqqt_connected(), -1);
    EXPECT_EQ(cloud::session_clients_created(), before) << "a name the sandbox does not list is never dialled";
    EXPECT_EQ(get_mqqt_connected(), 0);
}

/* A broker slow to answer gets one connect, MQTT 3.1.1, on one socket: no second session with
 * the same client id on a 3.1 fall-back. */
TEST_F(Session, OneMqtt311ConnectOnOneSocketWhenTheBrokerIsSlow) {
    SilentBroker slow(1886);
    ASSERT_TRUE(slow.ok());
    cloud_test::ScopedSetting port("MqttPort", "1886", "1883");
    free_mqtt();
    cloud::session_reset_counters();
    check_mqqt_connected();
    ASSERT_TRUE(cloud::session_wait_settled(60000)) << "the library never gave up on the silent broker";
    EXPECT_EQ(slow.connects(), std::vector<std::string>{"MQTT 4"});
    free_mqtt();
}

TEST_F(Session, NotSubscribedDropsPublishes) {
    free_mqtt();
    EXPECT_EQ(opencpu_mqtt_post("cv/test/topic", "01", 2), 0);
    const uint8_t b[2] = {1, 2};
    EXPECT_EQ(opencpu_mqtt_pub(b, 2), 0);
    EXPECT_EQ(get_mqqt_connected(), 0);
}

TEST_F(Session, FifthRedialInARowCyclesTheDataCall) {
    broker_->stop();  // nothing can become healthy
    free_mqtt();
    cloud::session_reset_counters();
    for (int redial = 1; redial <= 5; ++redial) {
        ASSERT_EQ(get_lte_data_status(), 1) << "redial " << redial;
        set_mqtt_Reregister(1);
        check_mqqt_connected();
        if (redial < 5) {
            EXPECT_EQ(cloud::session_counters().retry_count, redial);
        }
    }
    EXPECT_EQ(cloud::session_counters().retry_count, 0);
    EXPECT_EQ(get_lte_data_status(), 0);  // released by the fifth redial
    ASSERT_TRUE(broker_->start());
    ASSERT_TRUE(data_call_up());
    set_mqtt_Reregister(1);
    EXPECT_TRUE(until_healthy());
}

int draw_three(int) { return 3; }

/* MqttRedialJitter: the first redial after a loss waits the drawn number of passes; the boot
 * dial and a redial that is not the first after a loss do not wait. */
TEST_F(Session, RedialJitterHoldsOnlyTheFirstRedialAfterALoss) {
    cloud_test::ScopedSetting jitter("MqttRedialJitter", "1", "0");
    struct DrawBack {
        ~DrawBack() { cloud::set_spread_draw(nullptr); }
    } draw_back;
    cloud::set_spread_draw(draw_three);
    free_mqtt();
    cloud::session_reset_counters();
    int before = cloud::session_clients_created();
    check_mqqt_connected();
    EXPECT_EQ(cloud::session_clients_created(), before + 1) << "the first dial after start-up waits for nothing";
    ASSERT_TRUE(until_healthy());

    broker_->stop();  // the session is lost
    for (int i = 0; i < 500 && cloud::session_counters().force_redial != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(cloud::session_counters().force_redial, 1) << "the library did not report the loss";
    ASSERT_TRUE(broker_->start());
    before = cloud::session_clients_created();
    for (int pass = 1; pass <= 3; ++pass) {
        check_mqqt_connected();
        EXPECT_EQ(cloud::session_clients_created(), before) << "pass " << pass << " of the drawn 3 redialled";
    }
    check_mqqt_connected();
    EXPECT_EQ(cloud::session_clients_created(), before + 1) << "the held redial comes on the pass after the draw";
    ASSERT_TRUE(until_healthy());

    set_mqtt_Reregister(1);  // a redial that follows no loss
    before = cloud::session_clients_created();
    check_mqqt_connected();
    EXPECT_EQ(cloud::session_clients_created(), before + 1);
    EXPECT_TRUE(until_healthy());
}

TEST_F(Session, MessageArrivingResetsTheFailedCountSoNoRedialFollows) {
    ASSERT_TRUE(until_healthy());
    char imei[32] = {};
    ASSERT_GT(get_imei(imei), 0);
    // Counters as after 26 failing checks: the next check would redial. The subscription
    // acknowledgements also clear the count, so wait until the last of them has come.
    for (int i = 0; i < 20; ++i) {
        cloud::session_reset_counters();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (cloud::session_counters().failed_count == 26)
            break;
    }
    ASSERT_EQ(cloud::session_counters().failed_count, 26);
    int before = cloud::session_clients_created();
    std::string topic = std::string("cv/ebike/devices/") + imei + "/adv/request/7";
    std::string cmd = "mosquitto_pub -h 127.0.0.1 -p 1883 -q 1 -t '" + topic + "' -m 0102";
    ASSERT_EQ(system(cmd.c_str()), 0);
    for (int i = 0; i < 400 && cloud::session_counters().failed_count != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(cloud::session_counters().failed_count, 0) << "the arriving message resets it";
    EXPECT_EQ(check_mqqt_connected(), 0);
    EXPECT_EQ(cloud::session_clients_created(), before) << "a session that receives is kept";
}

TEST_F(Session, RedialsWithPublishersAndStatusReadersLeakNothing) {
    cloud::session_reset_counters();
    ASSERT_TRUE(until_healthy());
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::vector<std::thread> threads;
    struct Joiner {  // the load stops even when an assertion ends the test early
        std::atomic<bool> &stop;
        std::vector<std::thread> &threads;
        ~Joiner() {
            stop = true;
            for (auto &t : threads)
                if (t.joinable())
                    t.join();
        }
    } joiner{stop, threads};
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            std::string topic = "cv/test/load/" + std::to_string(t);
            while (!stop) {
                sent += opencpu_mqtt_post(topic.c_str(), "0A0B0C", 6);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    threads.emplace_back([&] {
        while (!stop) {
            get_mqqt_connected();
            get_mqtt_status();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    int threads_early = 0;
    long rss_early = 0;
    // Each redial costs Paho about a quarter second (its threads stop and start again with
    // the only client), so the suite runs a few hundred; IOT_TEST_REDIALS asks for more.
    const int kRedials = getenv("IOT_TEST_REDIALS") ? atoi(getenv("IOT_TEST_REDIALS")) : 200;
    for (int i = 0; i < kRedials; ++i) {
        set_mqtt_Reregister(1);
        check_mqqt_connected();
        ASSERT_TRUE(until_healthy()) << "redial " << i;
        if (i == 50) {
            threads_early = thread_count();
            rss_early = rss_kib();
        }
    }
    stop = true;
    for (auto &t : threads)
        t.join();
    EXPECT_GT(sent.load(), 0);
    EXPECT_LE(thread_count(), threads_early) << "threads grew across the redials";
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine, so the resident size grows by design;
    // its leak checker reports what the redials lose when the binary exits.
    (void)rss_early;
#else
    // Under an emulator the process's resident size is mostly the emulator's code cache.
    if (!iot_test::emulated()) {
        EXPECT_LT(rss_kib() - rss_early, 8 * 1024) << "resident memory grew across the redials";
    }
#endif
}

} // namespace
