/*
 * Scripted motion of the bike as the inertial sensor feels it: an attitude (pitch, roll in
 * degrees) as a function of time since the script started, for the moves the control verbs
 * name. Pure computation: the sensor peer samples it and writes the readings.
 */
#pragma once

#include <string>

namespace sim {

struct Attitude {
    double pitch = 0, roll = 0;
};

class MotionScript {
public:
    enum class Move {
        Rest,  /* still; from a tilt it comes back upright slowly (3 s) */
        Ride,  /* riding: pitch sways +-3 degrees at 1.5 Hz */
        Tilt,  /* leans slowly (2 s) to a target and holds */
        Fall,  /* tips over (pitch 90), is lifted slowly and tips over again, three tips 1.5 s
                  apart: seen by the box's tilt windows wherever their cycle stands; then lies
                  still */
        Carry, /* lifted and carried: pitch swings +-8 degrees, period 1.2 s, then set down */
    };

    /* Starts a move from the attitude at time t (seconds on the caller's clock). */
    void start(Move m, double t, Attitude target = {}, double duration_s = 3.0);
    Attitude at(double t) const;
    Move move() const { return move_; }
    static const char *name(Move m);
    /* Seconds from the start of a fall until the box has surely seen it: the last tip plus
     * one whole six-period window cycle of the box and a few samples. */
    static constexpr double kFallSeenWithin = 3.0 + 0.6 + 0.3;

private:
    Move move_ = Move::Rest;
    double t0_ = 0, duration_ = 3.0;
    Attitude from_, target_;
};

} // namespace sim
