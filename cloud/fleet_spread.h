/*
 * Fleet spreading: two settings that keep a fleet of boxes from acting in step. Both are off
 * by default (0), so a single box behaves as before; 1 turns them on (iot.ini, section IotCfg):
 *
 *   MqttRedialJitter   the first redial after a lost session waits a random number of
 *                      supervision passes, 0 .. kRedialPeriodPasses - 1 (up to one redial
 *                      period of the 21-pass rule), so boxes that lost one broker at the same
 *                      moment come back spread over that period instead of in the same second.
 *                      Later redials, and the first dial after start-up, do not wait. While it
 *                      is on the session redials by itself only (the client library's own
 *                      automatic reconnect, which would bring every box back after one second,
 *                      is off).
 *   ReportRandomPhase  the report clock starts at a random count 0 .. interval - 1 when the
 *                      report thread starts, so boxes booted together report at different
 *                      seconds of the interval; every interval afterwards stays as it is.
 *
 * The draws come from one generator seeded from the random device; tests put their own draw.
 */
#pragma once

namespace cloud {

/* The session's redial period in supervision passes: 21 unhealthy passes lead to a redial. */
constexpr int kRedialPeriodPasses = 21;

bool redial_jitter_on();
bool report_phase_on();

/* A uniform draw 0 .. n - 1 (0 when n < 2). */
int spread_draw(int n);
using SpreadDraw = int (*)(int n);
/* Replaces the draw (nullptr: the generator again). For tests. */
void set_spread_draw(SpreadDraw draw);

} // namespace cloud
