// The pitch/roll filter, the tilt windows and the motion loop's indications, each checked
// against an independent computation in the test.
#include <cmath>
#include <vector>

#include "motion/motion_loop.h"
#include "sensor_fixture.h"
#include "sim/sensor/motion_script.h"

namespace {

using motion_test::SensorFixture;

// Textbook two-state filter (angle, gyro bias) in matrix form and double precision.
struct ReferenceFilter {
    double x[2] = {0, 0};
    double P[2][2] = {{0, 0}, {0, 0}};
    double q_angle = 0.05, q_bias = 0.0003, r = 0.01;

    double step(double z, double rate, double dt) {
        // x = F x + B u with F = [1 -dt; 0 1], B = [dt; 0]
        x[0] += dt * (rate - x[1]);
        // P = F P F' + Q, Q = diag(q_angle, q_bias) dt
        double F[2][2] = {{1, -dt}, {0, 1}}, FP[2][2], N[2][2];
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                FP[i][j] = F[i][0] * P[0][j] + F[i][1] * P[1][j];
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                N[i][j] = FP[i][0] * F[j][0] + FP[i][1] * F[j][1];
        N[0][0] += q_angle * dt;
        N[1][1] += q_bias * dt;
        // Measurement of the angle: K = P H' / (H P H' + R), H = [1 0]
        double s = N[0][0] + r, k0 = N[0][0] / s, k1 = N[1][0] / s, y = z - x[0];
        x[0] += k0 * y;
        x[1] += k1 * y;
        // P = (I - K H) P
        P[0][0] = N[0][0] - k0 * N[0][0];
        P[0][1] = N[0][1] - k0 * N[0][1];
        P[1][0] = N[1][0] - k1 * N[0][0];
        P[1][1] = N[1][1] - k1 * N[0][1];
        return x[0];
    }
};

TEST(KalmanFilter, FollowsTheReferenceFilter) {
    Kalman_t k = motion::kalman_initial();
    ReferenceFilter ref;
    // A ride: steady, a slow lean, a quick tip, with a gyro that reads a bias.
    for (int i = 0; i < 200; ++i) {
        double angle = i < 50 ? 1.0 : i < 120 ? 1.0 + (i - 50) * 0.3 : 75.0 + std::sin(i * 0.3);
        double rate = 0.02 + (i >= 50 && i < 120 ? 0.3 / 0.1 / 57.3 : 0.0);
        float got = Kalman_getAngle(&k, float(angle), float(rate), 0.1f);
        double want = ref.step(angle, rate, 0.1);
        ASSERT_NEAR(got, want, 1e-3 * (1 + std::fabs(want))) << "step " << i;
    }
    EXPECT_NEAR(k.bias, ref.x[1], 1e-3);
}

TEST(TiltWindow, FirstAndFifthOfEverySixCalls) {
    motion::TiltWindow w;
    std::vector<float> angles;
    for (int i = 0; i < 40; ++i)
        angles.push_back(float(i * i % 17) - 3.5f * float(i % 3));
    for (size_t i = 0; i < angles.size(); ++i) {
        float want = i % 6 == 5 ? std::fabs(angles[i - 1] - angles[i - 5]) : 0.0f;
        EXPECT_FLOAT_EQ(w.offer(angles[i]), want) << "call " << i;
    }
}

TEST(RawAngles, DefinedWhereverTheQuotientIs) {
    struct Case {
        gsensor_info g;
        bool pitch_ok, roll_ok;
        float pitch, roll;
    };
    const Case cases[] = {
        {{0, 0, 1, 0}, true, true, 0, 0},
        {{1, 0, 1, 0}, true, true, 45, 0},
        {{0, 1, 1, 0}, true, true, 0, -45},
        {{1, 0, 0, 0}, true, false, 90, 0},   // z = 0: the limit for pitch, roll undefined
        {{0, -1, 0, 0}, false, true, 0, 90},
        {{0, 0, 0, 0}, false, false, 0, 0},
    };
    for (const Case &c : cases) {
        float p = 1234, r = 1234;
        EXPECT_EQ(motion::pitch_from(c.g, &p), c.pitch_ok);
        EXPECT_EQ(motion::roll_from(c.g, &r), c.roll_ok);
        EXPECT_NEAR(c.pitch_ok ? p : 0, c.pitch, 1e-4);
        EXPECT_NEAR(c.roll_ok ? r : 0, c.roll, 1e-4);
        if (!c.pitch_ok) {
            EXPECT_EQ(p, 1234) << "untouched";
        }
    }
}

// The loop stepped through its pass with scripted readings.
class LoopFixture : public SensorFixture {
protected:
    motion::MotionLoop::Result step(double pitch, double roll, int32_t rate_x = 0) {
        auto c = sim::counts_for_tilt(pitch, roll);
        EXPECT_TRUE(files_.write_acc(c[0], c[1], c[2]));
        EXPECT_TRUE(files_.write_gyro(rate_x, 0, 0));
        return loop_.pass();
    }
    // Past the settling reads, then flat until the windows are at a boundary.
    void settle() {
        for (int i = 0; i < motion::kDiscardedReads; ++i)
            ASSERT_EQ(step(0, 0).outcome, motion::MotionLoop::Outcome::Settling);
        for (int i = 0; i < 60; ++i)
            step(0, 0);
    }
    uint8_t alarms() {
        uint8_t bits = 0;
        get_alarm_info_t(&bits);
        return bits;
    }
    bool locked_ = false;
    motion::MotionLoop loop_{[this] { return locked_; }};
};

TEST_F(LoopFixture, PitchChangesRaiseMovementAndFall) {
    struct Case {
        double degrees;
        bool locked;
        uint8_t move_status, alarm;
    };
    const Case cases[] = {
        {2.0, false, 0, 0},
        {2.0, true, 0, 0},
        {6.0, false, 1, 0},
        {6.0, true, 1, IOT_ALARM_MOVE_LOCKED},
        {88.0, false, 1, IOT_ALARM_FALL},
        {88.0, true, 1, IOT_ALARM_FALL | IOT_ALARM_MOVE_LOCKED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, locked " << c.locked);
        loop_ = motion::MotionLoop([this] { return locked_; });
        locked_ = c.locked;
        settle();
        clear_alarm_info_t();
        set_ebike_move_status(0);
        // A steady lean: 1/4 of the change per loop period across a whole window.
        for (int i = 1; i <= 12; ++i)
            step(c.degrees * std::min(i, 4) / 4.0, 0);
        EXPECT_EQ(get_ebike_move_status(), c.move_status);
        EXPECT_EQ(alarms(), c.alarm);
        clear_alarm_info_t();
    }
}

// The box compares the pitch at the first and fifth of every six passes, so a fall that is
// over within one gap between two windows goes unseen. The sensor peer's fall follows the
// box's reads: it raises the fall bit wherever in the box's cycle it begins, also when one
// read finds the previous reading again (the peer came late) or the peer skips one (two
// reads reached it at once), at any point of the fall.
TEST_F(LoopFixture, TheSimulatedFallIsSeenAtEveryPointOfTheCycle) {
    enum Lag { None, ReadTwice, Skipped };
    const unsigned within = sim::MotionScript::kFallSeenWithinReads;
    for (int into_cycle = 0; into_cycle < 6; ++into_cycle) {
        for (Lag lag : {None, ReadTwice, Skipped}) {
            for (unsigned at = 0; at < (lag == None ? 1 : within); ++at) {
                SCOPED_TRACE(testing::Message() << "the fall begins " << into_cycle << " passes into the box's cycle; "
                                                << (lag == ReadTwice ? "read twice" : lag == Skipped ? "skipped" : "no lag")
                                                << " at read " << at);
                loop_ = motion::MotionLoop([this] { return locked_; });
                settle();
                for (int i = 0; i < into_cycle; ++i)
                    step(0, 0);
                clear_alarm_info_t();
                sim::MotionScript script;
                script.start(sim::MotionScript::Move::Fall, 0);
                // The reading each pass finds; a reading found again still shows the
                // gyroscope's step from the one the peer wrote before it.
                sim::Attitude written{};
                int32_t rate = 0;
                unsigned last_index = ~0u, seen_after = 0;
                for (unsigned pass = 0; pass < within + 2 && !seen_after; ++pass) {
                    unsigned index = lag == ReadTwice ? (pass <= at ? pass : pass - 1)
                                     : lag == Skipped ? (pass < at ? pass : pass + 1)
                                                      : pass;
                    sim::Attitude a = script.at_read(index);
                    if (index != last_index) {
                        rate = int32_t(std::lround((a.pitch - written.pitch) / 0.1 * sim::kGyroCountsPerDps));
                        written = a;
                        last_index = index;
                    }
                    step(a.pitch, a.roll, rate);
                    if (alarms() & IOT_ALARM_FALL)
                        seen_after = pass + 1;
                }
                EXPECT_GT(seen_after, 0u) << "never seen";
                EXPECT_LE(seen_after, within + (lag == ReadTwice ? 1 : 0)) << "later than the peer's documented bound";
                clear_alarm_info_t();
            }
        }
    }
}

TEST_F(LoopFixture, RollAloneRaisesNothing) {
    settle();
    for (int i = 0; i < 30; ++i)
        step(0, std::min(90.0, i * 30.0));
    EXPECT_EQ(get_ebike_move_status(), 0);
    EXPECT_EQ(alarms(), 0);
}

TEST_F(LoopFixture, UndefinedReadingKeepsThePreviousEstimate) {
    settle();
    for (int i = 0; i < 12; ++i)
        step(20, 10);
    auto before = step(20, 10);
    ASSERT_TRUE(files_.write_acc(0, 0, 0));
    ASSERT_TRUE(files_.write_gyro(0, 0, 0));
    auto r = loop_.pass();
    ASSERT_EQ(r.outcome, motion::MotionLoop::Outcome::Filtered);
    EXPECT_FLOAT_EQ(r.pitch, before.pitch);
    EXPECT_FLOAT_EQ(r.roll, before.roll);
    EXPECT_NEAR(get_pitch_raw(), 20, 0.1);
    // The filter is still sound afterwards.
    for (int i = 0; i < 10; ++i)
        r = step(20, 10);
    EXPECT_FALSE(std::isnan(r.pitch) || std::isnan(r.roll));
    EXPECT_NEAR(r.pitch, 20, 0.5);
}

TEST_F(LoopFixture, FailedReadingsChangeNothing) {
    settle();
    ASSERT_TRUE(files_.write_accel_attr("acc_value", "1 2"));
    EXPECT_EQ(loop_.pass().outcome, motion::MotionLoop::Outcome::ReadFailed);
    ASSERT_TRUE(files_.write_acc(0, 0, 16384));
    ASSERT_TRUE(files_.write_gyro_attr("gyro_value", "x"));
    EXPECT_EQ(loop_.pass().outcome, motion::MotionLoop::Outcome::ReadFailed);
}

TEST_F(SensorFixture, AnAlarmRaisedBetweenCopyAndClearIsKept) {
    motion::raise_alarm(IOT_ALARM_FALL);
    uint8_t bits = 0;
    get_alarm_info_t(&bits);
    EXPECT_EQ(bits, IOT_ALARM_FALL);
    motion::raise_alarm(IOT_ALARM_MOVE_LOCKED);  // after the report's copy
    clear_alarm_info_t();
    get_alarm_info_t(&bits);
    EXPECT_EQ(bits, IOT_ALARM_MOVE_LOCKED) << "reported by the next record";
    clear_alarm_info_t();
    get_alarm_info_t(&bits);
    EXPECT_EQ(bits, 0);
    clear_alarm_info_t();
}

} // namespace
