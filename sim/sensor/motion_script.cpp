/*
 * Computes the attitude from the move, its start time and the attitude it started from, so
 * sampling changes nothing and may happen at any rate. Starting a move first samples the running
 * one, which makes consecutive moves join.
 */
#include "sim/sensor/motion_script.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

constexpr double kCarryPeriod = 1.2;

// The clamp makes a finished ramp hold its end value: a fall sampled at 0.5 s has f = 2.5, taken
// as 1.
double lerp(double a, double b, double f) { return a + (b - a) * std::clamp(f, 0.0, 1.0); }
Attitude lerp(const Attitude &a, const Attitude &b, double f) { return {lerp(a.pitch, b.pitch, f), lerp(a.roll, b.roll, f)}; }

} // namespace

void MotionScript::start(Move m, double t, Attitude target, double duration_s) {
    // Must run first, since at() still needs the old move, start time and target.
    from_ = at(t);
    move_ = m;
    t0_ = t;
    target_ = target;
    /* A carry ends on a whole swing, upright, so setting the bike down is no jolt. */
    duration_ = m == Move::Carry ? std::ceil(duration_s / kCarryPeriod) * kCarryPeriod : duration_s;
}

Attitude MotionScript::at(double t) const {
    double dt = t - t0_;
    switch (move_) {
    case Move::Rest:
        return lerp(from_, Attitude{}, dt / 3.0);
    case Move::Ride:
        return {3.0 * std::sin(2 * M_PI * 1.5 * dt), from_.roll};
    case Move::Tilt:
        return lerp(from_, target_, dt / 2.0);
    case Move::Fall:
        return lerp(from_, Attitude{90.0, from_.roll}, dt / 0.2);
    case Move::Carry:
        if (dt < duration_)
            return {8.0 * std::sin(2 * M_PI * dt / kCarryPeriod), from_.roll};
        return {0, 0};
    }
    return {};
}

const char *MotionScript::name(Move m) {
    switch (m) {
    case Move::Rest: return "rest";
    case Move::Ride: return "ride";
    case Move::Tilt: return "tilt";
    case Move::Fall: return "fall";
    case Move::Carry: return "carry";
    }
    return "?";
}

} // namespace sim
