#include "sim/sensor/motion_script.h"

#include <algorithm>
#include <iterator>
#include <cmath>

namespace sim {
namespace {

constexpr double kCarryPeriod = 1.2;
/* s after the fall began: every 15 box loop periods, half its six-period cycle; when its loop
 * runs slower than the samples (up to 10 ms a pass) the third tip lands where neither of the
 * first two did */
constexpr double kFallTips[] = {0.0, 1.5, 3.0};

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
        /* Tips over, is lifted slowly and tips over again, kFallTips times: the box compares
         * the pitch over four of every six loop periods, and tips that fall at different
         * points of that cycle put one inside a window wherever the cycle stands, also when
         * the box's loop runs a little slow. A lift is too slow to count as a fall itself. */
        const double down = 90.0, tip = 0.01, lie = 0.2, lift = 0.8;
        size_t i = 0;
        while (i + 1 < std::size(kFallTips) && dt >= kFallTips[i + 1])
            ++i;
        const double since = dt - kFallTips[i];
        const double from = i == 0 ? from_.pitch : 0.0;
        if (since < lie || i + 1 == std::size(kFallTips))
            return {lerp(from, down, since / tip), from_.roll};
        return {lerp(down, 0.0, (since - lie) / lift), from_.roll};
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
