/*
 * Notable events of the simulated world, one time-stamped line each on standard output
 * ("08:42:15.016 sim: bike: motor locked by the box"). A person watching the bench reads them
 * beside the box's telemetry; peers call sim::event for what a bench user should notice (a
 * command obeyed, a control verb applied, a link dropped), never for routine traffic.
 */
#pragma once

namespace sim {

/* Prints one event line (printf format, no trailing newline needed); thread-safe. Silent
 * until enabled: iot-sim enables it, tests running a world in-process keep it quiet. */
void event(const char *format, ...) __attribute__((format(printf, 1, 2)));
void enable_events(bool on);

} // namespace sim
