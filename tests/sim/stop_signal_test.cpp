/* The simulator's readers sleep until input or their stop, with no time-out slices. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <unistd.h>

#include "sim/world/pty_port.h"
#include "sim/world/stop_signal.h"
#include "support/sandbox.h"

namespace {

TEST(StopSignal, EndsAWaitWithoutTimeLimitAndStaysRaisedUntilReset) {
    sim::StopSignal stop;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    auto waiting = std::async(std::launch::async, [&] { return stop.wait(p[0], -1); });
    stop.raise();
    EXPECT_EQ(waiting.get(), 0);
    EXPECT_TRUE(stop.raised());
    EXPECT_EQ(stop.wait(p[0], -1), 0) << "a raised signal ends every later wait at once";
    stop.reset();
    EXPECT_FALSE(stop.raised());
    ASSERT_EQ(write(p[1], "x", 1), 1);
    EXPECT_EQ(stop.wait(p[0], -1), 1) << "input ends the wait too";
    close(p[0]);
    close(p[1]);
}

/* A port's reader that waits without a time limit returns for the box's bytes and for wake(). */
TEST(StopSignal, PortReaderReturnsForInputAndForWake) {
    iot_test::SandboxRoot root;
    sim::PtyPort port;
    ASSERT_TRUE(port.open(root.path(), "/dev/ttyHSL9"));
    int box = ::open(root("/dev/ttyHSL9").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(box, 0);
    uint8_t buf[16];
    ASSERT_EQ(write(box, "ab", 2), 2);
    EXPECT_EQ(port.read(buf, sizeof buf, -1), 2);
    auto reading = std::async(std::launch::async, [&] { return port.read(buf, sizeof buf, -1); });
    port.wake();
    EXPECT_EQ(reading.get(), 0);
    ::close(box);
    ASSERT_TRUE(port.open(root.path(), "/dev/ttyHSL9")) << "opened again, the port waits again";
    EXPECT_EQ(port.read(buf, sizeof buf, 50), 0);
}

} // namespace
