/*
 * Scripted motion of the bike as the inertial sensor feels it: an attitude (pitch, roll in
 * degrees) as a function of time since the script started, for the moves the control verbs
 * name; a fall as a function of the box's reads instead. Pure computation: the sensor peer
 * samples it and writes the readings.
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
        Fall,  /* tips over (pitch 90), is stood up and tips over again: five turns, eight
                  reads of the box apart, then lies still (at_read) */
        Carry, /* lifted and carried: pitch swings +-8 degrees, period 1.2 s, then set down */
    };

    /* Starts a move from the attitude at time t (seconds on the caller's clock). */
    void start(Move m, double t, Attitude target = {}, double duration_s = 3.0);
    Attitude at(double t) const;
    /* A fall follows the box's reads of the sensor rather than the clock: the box compares
     * the pitch of the first and fifth of every six reads, and on a loaded machine its reads
     * come late by any amount, so a fall timed in seconds can fall between its windows every
     * time. at_read(n) is the attitude the box's n-th read since the move began (0: the
     * first) should find; for the other moves it is at(t) of the start. */
    bool follows_reads() const { return move_ == Move::Fall; }
    Attitude at_read(unsigned n) const;
    Move move() const { return move_; }
    static const char *name(Move m);
    /* Reads of the box from the start of a fall until it has seen it wherever its window
     * cycle stands, also when one read came late or was missed: the third turn and its
     * window. */
    static constexpr unsigned kFallSeenWithinReads = 16 + 4;

private:
    Move move_ = Move::Rest;
    double t0_ = 0, duration_ = 3.0;
    Attitude from_, target_;
};

} // namespace sim
