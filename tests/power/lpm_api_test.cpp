// The module library's low-power services: wake events through the FIFO from the simulated
// wake daemon, and the alarm timer timed through the clock seam.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "lib/zt_common_api/lpm/zt_lpm_api.h"
#include "platform/host/os/iot_os.h"
#include "platform/host/wake/wake_fifo.h"
#include "sim/power/power_sim.h"
#include "support/sandbox.h"

namespace {

// Guards g_events, which on_event fills while wait_events sleeps on g_cv.
std::mutex g_mu;
std::condition_variable g_cv;
std::vector<int> g_events;

void on_event(e_zt_lpm_wakeup_type e) {
    std::lock_guard<std::mutex> lk(g_mu);
    g_events.push_back(int(e));
    g_cv.notify_all();
}

// n is the total since the vector was last cleared, not the number of further events: the test
// waits for 1, then for 2. False means the total was still short after five seconds.
bool wait_events(size_t n) {
    std::unique_lock<std::mutex> lk(g_mu);
    return g_cv.wait_for(lk, std::chrono::seconds(5), [n] { return g_events.size() >= n; });
}

TEST(WakeFifo, EventsReachTheHandlerOthersAreLogged) {
    iot_test::SandboxRoot root;
    ZT_Lpm_Deinit();  // another test's monitor
    g_events.clear();
    EXPECT_EQ(ZT_Lpm_Init(nullptr), -1);
    ASSERT_EQ(ZT_Lpm_Init(on_event), 0);
    EXPECT_TRUE(root.exists("/tmp/wakemsgid_fifo")) << "the FIFO lives in the sandbox";
    sim::WakeSim daemon;
    ASSERT_TRUE(daemon.start(root.path()));
    EXPECT_EQ(daemon.control({"9"}).substr(0, 3), "ERR");
    ASSERT_EQ(daemon.control({"gpio-resume"}), "OK wake 5");
    ASSERT_TRUE(wait_events(1));
    // Not an event: nothing reaches the handler, the next one still does.
    ASSERT_TRUE(wake_daemon_post(root.path().c_str(), 9));
    ASSERT_TRUE(wake_daemon_post(root.path().c_str(), 0));
    ASSERT_EQ(daemon.control({"sms"}), "OK wake 1");
    ASSERT_TRUE(wait_events(2));
    EXPECT_EQ(g_events, (std::vector<int>{5, 1}));
    EXPECT_EQ(ZT_Lpm_Deinit(), 0);
    EXPECT_EQ(ZT_Lpm_Deinit(), -1);
}

/* Codes written before the monitor reads arrive together ("5" then "6" reads as "56"): each is
 * still its own event, in order; what is between them or unknown is passed over. */
TEST(WakeFifo, CodesThatArriveTogetherAreReadOneByOne) {
    iot_test::SandboxRoot root;
    ZT_Lpm_Deinit();
    g_events.clear();
    ASSERT_EQ(ZT_Lpm_Init(on_event), 0);
    int fd = open(root("/tmp/wakemsgid_fifo").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const char merged[] = "56\n9\n3";
    ASSERT_EQ(write(fd, merged, sizeof merged - 1), ssize_t(sizeof merged - 1));
    close(fd);
    ASSERT_TRUE(wait_events(3));
    EXPECT_EQ(g_events, (std::vector<int>{5, 6, 3}));
    EXPECT_EQ(ZT_Lpm_Deinit(), 0);
}

/* The pseudo-terminal master this process opened last through /dev/ptmx (-1: none). */
int last_ptmx_fd() {
    int found = -1;
    for (int fd = 3; fd < 1024; ++fd) {
        char link[64], target[64] = {};
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n > 0 && (std::string(target) == "/dev/ptmx" || std::string(target) == "/dev/pts/ptmx"))
            found = fd;
    }
    return found;
}

/* A monitor that ended on a read error gives its place up: the next ZT_Lpm_Init starts one.
 * The wake path stands for a pseudo-terminal master here, whose reads fail (EIO) once its
 * other side was opened and closed again. */
TEST(WakeFifo, AMonitorEndedByAReadErrorDoesNotBlockTheNextInit) {
    iot_test::SandboxRoot root;
    ZT_Lpm_Deinit();
    g_events.clear();
    mkdir(root("/tmp").c_str(), 0755);
    ASSERT_EQ(symlink("/dev/ptmx", root("/tmp/wakemsgid_fifo").c_str()), 0);
    ASSERT_EQ(ZT_Lpm_Init(on_event), 0);
    int master = last_ptmx_fd();
    ASSERT_GE(master, 0) << "the monitor's descriptor";
    ASSERT_EQ(unlockpt(master), 0);
    int other = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    close(other); /* the monitor's next read fails */
    bool started = false;
    for (int i = 0; i < 500 && !started; ++i) {
        started = ZT_Lpm_Init(on_event) == 0;
        if (!started)
            usleep(10 * 1000);
    }
    EXPECT_TRUE(started) << "the ended monitor still holds its place";
    ZT_Lpm_Deinit();
    // The new monitor reads the FIFO again.
    ASSERT_EQ(unlink(root("/tmp/wakemsgid_fifo").c_str()), 0);
    ASSERT_EQ(ZT_Lpm_Init(on_event), 0);
    ASSERT_TRUE(wake_daemon_post(root.path().c_str(), 6));
    ASSERT_TRUE(wait_events(1));
    EXPECT_EQ(g_events, std::vector<int>{6});
    EXPECT_EQ(ZT_Lpm_Deinit(), 0);
}

TEST(WakeFifo, WithoutAReaderTheDaemonSaysSo) {
    iot_test::SandboxRoot root;
    sim::WakeSim daemon;
    ASSERT_TRUE(daemon.start(root.path()));
    EXPECT_EQ(daemon.control({"rtc"}).substr(0, 3), "ERR");
}

// Sleeps of the timer thread park here until the test lets one pass.
struct ParkedSleeps {
    std::mutex mu;
    std::condition_variable cv;
    // One entry per sleep begun, in milliseconds, so the size also counts the sleeps.
    std::vector<uint32_t> requested;
    // Permits to leave a sleep. Each sleeper uses up one, and a permit given early is kept for the
    // next sleeper.
    int passes = 0;
} g_park;

void parking_sleep(uint32_t ms) {
    std::unique_lock<std::mutex> lk(g_park.mu);
    // Recorded before waiting, so a test that sees n entries knows the nth sleep has begun.
    g_park.requested.push_back(ms);
    g_park.cv.notify_all();
    g_park.cv.wait(lk, [] { return g_park.passes > 0; });
    --g_park.passes;
}

std::atomic<int> g_fired{0}, g_param{0};
void on_alarm(int param) {
    // Stored before the count goes up, so whoever sees the new count also sees its parameter.
    g_param = param;
    ++g_fired;
}

// Polls about every 10 ms for roughly five seconds with the real usleep, so a parked clock seam
// cannot stall it. cond runs many times and must have no side effects.
bool wait_until(const std::function<bool()> &cond) {
    for (int i = 0; i < 500 && !cond(); ++i)
        usleep(10 * 1000);
    return cond();
}

TEST(AlarmTimer, FiresEveryIntervalUntilDisabled) {
    static const IotClockSeam seam{nullptr, nullptr, parking_sleep};
    iot_clock_set_seam(&seam);
    timer_t t{};
    // Refused in turn: no timer, no callback, and a last argument of 2 where 0 and 1 are accepted.
    // A sleep started by one of these calls would upset the count of exactly one below.
    EXPECT_EQ(ZT_Posix_Timer_Enable(nullptr, on_alarm, 0, 60, 1), -1);
    EXPECT_EQ(ZT_Posix_Timer_Enable(&t, nullptr, 0, 60, 1), -1);
    EXPECT_EQ(ZT_Posix_Timer_Enable(&t, on_alarm, 0, 60, 2), -1);
    ASSERT_EQ(ZT_Posix_Timer_Enable(&t, on_alarm, 12000, 120, 1), 0);

    auto requested = [] {
        std::lock_guard<std::mutex> lk(g_park.mu);
        return g_park.requested.size();
    };
    auto let_one_pass = [] {
        std::lock_guard<std::mutex> lk(g_park.mu);
        ++g_park.passes;
        g_park.cv.notify_all();
    };
    ASSERT_TRUE(wait_until([&] { return requested() == 1; }));
    EXPECT_EQ(g_fired, 0) << "nothing before the first interval";
    let_one_pass();
    // Waiting for the next sleep as well proves that the timer went round again after the
    // callback.
    ASSERT_TRUE(wait_until([&] { return g_fired == 1 && requested() == 2; }));
    EXPECT_EQ(g_param, 12000);
    let_one_pass();
    ASSERT_TRUE(wait_until([&] { return g_fired == 2 && requested() == 3; }));
    EXPECT_EQ(ZT_Posix_Timer_Disable(&t), 0);
    EXPECT_EQ(ZT_Posix_Timer_Disable(&t), -1);
    let_one_pass();  // the current interval ends: no expiry after the disable
    usleep(50 * 1000);
    EXPECT_EQ(g_fired, 2);
    {
        // 120 seconds must be asked for as a single sleep of 120 * 1000 = 120000 ms; an interval
        // cut into shorter sleeps would fail here.
        std::lock_guard<std::mutex> lk(g_park.mu);
        for (uint32_t ms : g_park.requested)
            EXPECT_EQ(ms, 120000u);
    }
    iot_clock_set_seam(nullptr);
}

TEST(AlarmTimer, OneShotFiresOnce) {
    // Sleeps return at once, so a repeating timer would fire many times during the 50 ms wait
    // below.
    static const IotClockSeam seam{nullptr, nullptr, [](uint32_t) {}};
    iot_clock_set_seam(&seam);
    // Clears what an earlier test in the same process counted. It must come before the enable,
    // since the alarm can fire immediately.
    g_fired = 0;
    timer_t t{};
    ASSERT_EQ(ZT_Posix_Timer_Enable(&t, on_alarm, 7, 30, 0), 0);
    ASSERT_TRUE(wait_until([] { return g_fired == 1; }));
    usleep(50 * 1000);
    EXPECT_EQ(g_fired, 1);
    iot_clock_set_seam(nullptr);
}

} // namespace
