#include "sim/sensor/motion_script.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

constexpr double kCarryPeriod = 1.2;
constexpr double kFallRepeat = 1.5; /* s: nine box loop periods and a whole cycle */

double lerp(double a, double b, double f) { return a + (b - a) * std::clamp(f, 0.0, 1.0); }
Attitude lerp(const Attitude &a, const Attitude &b, double f) { return {lerp(a.pitch, b.pitch, f), lerp(a.roll, b.roll, f)}; }

} // namespace

void MotionScript::start(Move m, double t, Attitude target, double duration_s) {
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
    case Move::Fall: {
        /* Tips over, is lifted slowly and tips over once more, kFallRepeat later: the box
         * compares the pitch over four of every six loop periods, and the two falls, half a
         * cycle apart, put one of them inside a window wherever the box's cycle stands. The
         * lift is too slow to count as a fall itself. */
        const double down = 90.0, tip = 0.01, lift_from = 0.2, lift_to = 1.0;
        if (dt < lift_from)
            return {lerp(from_.pitch, down, dt / tip), from_.roll};
        if (dt < kFallRepeat)
            return {lerp(down, 0.0, (dt - lift_from) / (lift_to - lift_from)), from_.roll};
        return {lerp(0.0, down, (dt - kFallRepeat) / tip), from_.roll};
    }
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
