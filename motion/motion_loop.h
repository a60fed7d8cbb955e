/*
 * The motion loop: every 100 ms one pass reads the accelerometer and the gyroscope, runs the
 * pitch and roll Kalman filters, feeds the tilt windows and raises the indications.
 *
 * MotionLoop holds the loop's state (filters, windows, read count); the service has one (the
 * thread's, loop()) and tests build their own and step pass() directly. The indications it
 * raises (alarm bits, BikeMoveStatus, raw angles) are module-level atomics read by the
 * telemetry and GNSS threads.
 */
#pragma once

#include <cstdint>
#include <functional>

#include "motion/motion.h"

namespace motion {

constexpr float kLoopDt = 0.1f;          /* seconds between passes */
constexpr uint32_t kLoopPeriodMs = 100;
constexpr uint32_t kStartDelayS = 10;    /* wait before the first pass */
constexpr int kDiscardedReads = 9;       /* first reads after start, settling */
constexpr float kMoveDegrees = 3.0f;     /* pitch change: movement */
constexpr float kFallDegrees = 60.0f;    /* pitch change: fall */

/* Initial filter state. */
Kalman_t kalman_initial();

/* Tilt-change window: five angles, then |fifth - first| on the next call (not stored). */
class TiltWindow {
public:
    float offer(float angle);

private:
    uint8_t count_ = 0;
    float angles_[5] = {};
};

/* Pitch in degrees from an accelerometer reading; false (angle untouched) when x and z are
 * both 0, where the angle is undefined. Roll likewise from y and z. */
bool pitch_from(const gsensor_info &g, float *deg);
bool roll_from(const gsensor_info &g, float *deg);

class MotionLoop {
public:
    enum class Outcome {
        ReadFailed, /* a reading was missing or malformed: nothing changed */
        Settling,   /* one of the first reads after start, discarded */
        Filtered,   /* filters and windows advanced */
    };
    struct Result {
        Outcome outcome = Outcome::ReadFailed;
        float pitch = 0, roll = 0;   /* filtered angles */
        float p = 0, r = 0;          /* tilt changes (0 until a window completes) */
    };

    /* motor_locked defaults to the bike state's motor lock bit. */
    explicit MotionLoop(std::function<bool()> motor_locked = {});

    /* One loop period's work (the 100 ms sleep is the thread's). */
    Result pass();

    TiltWindow &pitch_window() { return pitch_window_; }
    TiltWindow &roll_window() { return roll_window_; }

private:
    std::function<bool()> motor_locked_;
    Kalman_t kalman_pitch_ = kalman_initial(); /* KalmanY */
    Kalman_t kalman_roll_ = kalman_initial();  /* KalmanX */
    TiltWindow pitch_window_, roll_window_;
    uint32_t reads_ = 0;
};

/* The service's loop. */
MotionLoop &loop();
/* False while the factory mode is on or neither the working mode nor the test mode is 1: the
 * loop then only checks again once a second. */
bool loop_should_run();

/* Raises indications (used by the loop). */
void raise_alarm(uint8_t bits);
void set_raw_angles(float pitch, float roll);

} // namespace motion
