/* The receive path of a serial link: blocking reads woken by data, close and stop; bytes read
 * in bulk but framed one by one; a peer that hangs up and comes back. The peer is a real
 * pseudo-terminal (sim::PtyPort); restarting it makes a new one behind the same device link,
 * as a restarted simulator does. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "links/frame.h"
#include "links/receive.h"
#include "links/serial_port.h"
#include "platform/host/os/iot_os.h"
#include "sim/world/pty_port.h"
#include "tests/links/bike_bench.h"

namespace links_test {
namespace {

constexpr const char *kDevice = "/dev/ttyHSL8";

/* A GD32-sized receive thread on its own port, collecting the valid frames it assembles. */
class Receiver {
public:
    Receiver() { self_ = this; }
    ~Receiver() {
        worker.stop();
        self_ = nullptr;
    }
    bool wait_frames(size_t n, int ms = 3000) {
        std::unique_lock<std::mutex> lk(mu_);
        return cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return frames_.size() >= n; });
    }
    std::vector<Bytes> frames() {
        std::lock_guard<std::mutex> lk(mu_);
        return frames_;
    }

    links::SerialPort port{kDevice, B38400};
    links::Worker worker{"test receive", &Receiver::loop};

private:
    static void *loop(void *w) {
        uint8_t buf[links::kGd32Sizing.capacity];
        links::FrameAssembler a(links::kGd32Sizing, buf);
        while (links::keep_running(w))
            if (links::receive_frame(self_->port, a, w)) {
                std::lock_guard<std::mutex> lk(self_->mu_);
                self_->frames_.emplace_back(a.buffer(), a.buffer() + a.length());
                self_->cv_.notify_all();
            }
        return nullptr;
    }
    static Receiver *self_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Bytes> frames_;
};
Receiver *Receiver::self_ = nullptr;

class SerialLink : public ::testing::Test {
protected:
    void SetUp() override {
        bench(); /* the sandbox root */
        ASSERT_TRUE(peer.open(iot_root(), kDevice));
        ASSERT_TRUE(rx.port.open());
        ASSERT_TRUE(rx.worker.start());
    }
    bool send(sim::PtyPort &p, const Bytes &b) { return p.write(b.data(), b.size()); }
    /* A restarted peer (a new terminal behind a new link) is picked up within ms and its frame
     * read; then the receiver stops. */
    void expect_restart_picked_up(uint8_t mark, uint32_t ms) {
        sim::PtyPort restarted;
        ASSERT_TRUE(restarted.open(iot_root(), kDevice));
        ASSERT_TRUE(eventually([&] { return rx.port.is_open(); }, ms)) << "the restarted peer was not picked up";
        const Bytes f = frame(NODE_BOX, NODE_MOTOR, 0x010d, {mark});
        const size_t before = rx.frames().size();
        ASSERT_TRUE(send(restarted, f));
        ASSERT_TRUE(rx.wait_frames(before + 1));
        EXPECT_EQ(rx.frames().back(), f);
        EXPECT_TRUE(rx.worker.stop(1000));
    }

    sim::PtyPort peer;
    Receiver rx;
};

TEST_F(SerialLink, FramesWrittenTogetherAreReadAtOnceAndDeliveredOneByOne) {
    Bytes burst = {0x55, 0xAA}; /* noise first */
    const Bytes f1 = frame(NODE_BOX, NODE_MOTOR, 0x010d, {1, 2, 3});
    const Bytes f2 = frame(NODE_BOX, NODE_DISPLAY, 0x1002, {});
    const Bytes f3 = frame(NODE_BOX, NODE_MOTOR, 0x0117, {9});
    for (const Bytes *f : {&f1, &f2, &f3}) burst.insert(burst.end(), f->begin(), f->end());
    ASSERT_TRUE(send(peer, burst));
    ASSERT_TRUE(rx.wait_frames(3));
    EXPECT_EQ(rx.frames(), (std::vector<Bytes>{f1, f2, f3}));
}

TEST_F(SerialLink, ABlockedReaderEndsOnStopAndOnClose) {
    /* the receive thread waits between frames without a time limit: only its stop ends it */
    EXPECT_TRUE(rx.worker.stop(1000));
    /* a reader blocked on the port returns when the port is closed under it */
    std::promise<int> got;
    std::thread reader([&] {
        uint8_t b;
        got.set_value(rx.port.read_byte(&b, links::SerialPort::kWaitForever));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rx.port.close();
    auto result = got.get_future();
    bool returned = result.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    if (!returned) peer.close(); /* hang up to free the reader, so the test fails instead of hanging */
    reader.join();
    ASSERT_TRUE(returned) << "close() did not wake the blocked reader";
    EXPECT_EQ(result.get(), 0);
    EXPECT_FALSE(rx.port.hung_up()) << "a deliberate close is no hang-up";
}

TEST_F(SerialLink, AHungUpPortIsClosedAndARestartedPeerIsPickedUpAgain) {
    const Bytes f1 = frame(NODE_BOX, NODE_MOTOR, 0x010d, {1});
    ASSERT_TRUE(send(peer, f1));
    ASSERT_TRUE(rx.wait_frames(1));

    peer.close(); /* the simulator ends: its master side is gone */
    EXPECT_TRUE(eventually([&] { return rx.port.hung_up(); }, 2000)) << "the hung-up port stays open (and wakes for ever)";
    EXPECT_FALSE(rx.port.is_open());
    expect_restart_picked_up(2, 3000);
}

/* A peer that died without removing its link leaves it naming its terminal number, which the
 * system hands to the next process that asks for a terminal. The hung-up port never opens that
 * stranger's terminal through the old link; a peer that comes back makes a new link and is
 * picked up. */
TEST_F(SerialLink, AHungUpPortNeverOpensTheTerminalNumberOfItsLostPeer) {
    const std::string link = std::string(iot_root()) + kDevice;
    peer.close();
    ASSERT_TRUE(eventually([&] { return rx.port.hung_up(); }, 2000));
    // A peer of our own that can die without removing its link.
    int lost = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(lost, 0);
    ASSERT_EQ(grantpt(lost), 0);
    ASSERT_EQ(unlockpt(lost), 0);
    const std::string number = ptsname(lost);
    unlink(link.c_str());
    ASSERT_EQ(symlink(number.c_str(), link.c_str()), 0);
    ASSERT_TRUE(eventually([&] { return rx.port.is_open(); }, 3000)) << "the new link was not picked up";
    close(lost); /* dies; its link stays */
    ASSERT_TRUE(eventually([&] { return rx.port.hung_up(); }, 2000));
    // Another process's terminal takes the freed number (the lowest free one is handed out).
    std::vector<int> strangers;
    int stranger = -1;
    for (int i = 0; i < 64 && stranger < 0; ++i) {
        int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m < 0) break;
        strangers.push_back(m);
        if (ptsname(m) == number) stranger = m;
    }
    struct Closer {
        std::vector<int> &fds;
        ~Closer() {
            for (int fd : fds) close(fd);
        }
    } closer{strangers};
    ASSERT_GE(stranger, 0) << "no terminal got the number " << number << " again";
    ASSERT_EQ(grantpt(stranger), 0);
    ASSERT_EQ(unlockpt(stranger), 0);
    EXPECT_FALSE(rx.port.reopen_if_hung_up()) << "the port opened " << number << " through the old link";
    EXPECT_FALSE(rx.port.is_open());
    const uint8_t probe[] = {0x55};
    EXPECT_EQ(rx.port.write(probe, 1), 0);
    // Its back-off since the hang-up may have grown to the longest step.
    expect_restart_picked_up(3, 10000);
}

TEST_F(SerialLink, AStopEndsTheBackOffOfAHungUpPort) {
    peer.close();
    ASSERT_TRUE(eventually([&] { return rx.port.hung_up(); }, 2000));
    EXPECT_TRUE(rx.worker.stop(1000));
    EXPECT_TRUE(rx.port.hung_up()) << "nobody opened the port meanwhile";
}

/* A peer frame crosses a write of the box: part of it (from none to all of it) has arrived,
 * unread, when the box writes, the rest comes after. The split walks through the frame over a
 * thousand rounds; every frame is read whole, in order, and the box's writes all reach the peer. */
TEST_F(SerialLink, APeerFrameCrossingABoxWriteIsNeverLost) {
    ASSERT_TRUE(rx.worker.stop(1000)); /* the test reads itself, so what arrived waits unread */
    const Bytes request = frame(NODE_MOTOR, NODE_BOX, 0x010d, {});
    int lost = 0;
    std::string first_loss;
    for (int round = 0; round < 1000; ++round) {
        const Bytes f = frame(NODE_BOX, NODE_MOTOR, 0x010d, {uint8_t(round), uint8_t(round >> 8)});
        const size_t split = size_t(round) % (f.size() + 1);
        if (split > 0) {
            ASSERT_TRUE(peer.write(f.data(), split));
        }
        ASSERT_EQ(rx.port.write(request.data(), int(request.size())), int(request.size()));
        if (split < f.size()) {
            ASSERT_TRUE(peer.write(f.data() + split, f.size() - split));
        }
        Bytes got;
        uint8_t b = 0;
        while (got.size() < f.size() && rx.port.read_byte(&b, got.empty() ? 2000 : 1000) == 1) got.push_back(b);
        if (got != f && lost++ == 0)
            first_loss = "round " + std::to_string(round) + ": " + std::to_string(got.size()) + " of " +
                         std::to_string(f.size()) + " bytes";
        if (lost >= 5) break; /* each loss costs a read's wait: enough to show the fault */
        uint8_t sent[64];
        size_t at_peer = 0;
        for (int n; at_peer < request.size() && (n = peer.read(sent, sizeof sent, 2000)) > 0;) at_peer += size_t(n);
        ASSERT_EQ(at_peer, request.size()) << "round " << round;
    }
    EXPECT_EQ(lost, 0) << "frames lost or cut; first: " << first_loss;
}

} // namespace
} // namespace links_test
