#include "sim/sensor/motion_script.h"

#include <algorithm>
#include <iterator>
#include <cmath>

namespace sim {
namespace {

constexpr double kCarryPeriod = 1.2;
/* Reads of the box at which a fall turns the bike over (down, up, down, up, down), eight
 * apart. The box's filter needs two reads to carry most of a turn, so a turn shows to the
 * windows whose first read comes one to three reads before it: three of the six points of the
 * box's cycle. Eight apart, the turns stand at three different points of the cycle in turn
 * and every point sees at least one, also after a read that found the previous reading again
 * or one the peer missed; eight reads let the filter settle between turns, and five turns
 * still leave one when two such lags fall within the fall. */
constexpr unsigned kFallTurns[] = {0, 8, 16, 24, 32};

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
        return at_read(0);
    case Move::Carry:
        if (dt < duration_)
            return {8.0 * std::sin(2 * M_PI * dt / kCarryPeriod), from_.roll};
        return {0, 0};
    }
    return {};
}

Attitude MotionScript::at_read(unsigned n) const {
    if (move_ != Move::Fall)
        return at(t0_);
    size_t turns = 0;
    while (turns < std::size(kFallTurns) && n >= kFallTurns[turns])
        ++turns;
    return {turns % 2 ? 90.0 : 0.0, from_.roll};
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
