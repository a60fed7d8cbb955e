/*
 * A broker switch on trial (MqttSwitchTrial=1, off by default): after a switch command stored
 * a new broker and restarted the box, the new broker must take a complete connection within
 * MqttSwitchTrialSeconds (default 600) of the start. A connection commits the switch (the
 * kept previous settings are dropped); otherwise the previous settings are restored once, in
 * one atomic write, and the box restarts onto them. Both outcomes are logged.
 */
#pragma once

namespace cloud {

enum class TrialStep { kNone, kWaiting, kCommitted, kRestored };

/* One step, from each supervision pass: healthy says whether the session is connected and
 * subscribed. Times come from the clock seam (iot_monotonic_ms); the trial's clock starts at
 * the first call. kRestored means the caller restarts the box. */
TrialStep broker_trial_pass(bool healthy);
/* Forgets the trial state read at the first pass (tests). */
void broker_trial_reset();

} // namespace cloud
