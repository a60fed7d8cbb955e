/*
 * What the launcher does for the library's low-power manager: it starts the manager
 * (init_lpm) once the service is up, and keeps the backup-battery record mBakBatInfo filled.
 *
 * On the bench the record comes from the simulated backup-battery switch, which writes the
 * six bytes as hexadecimal text to <root>/.sim/power/bakbat; a thread of the launcher's child
 * waits for changes of that file (inotify) and copies them into the library's record.
 */
#pragma once

namespace launcher {

/* Starts the feed for a loaded library (does nothing when it lacks init_lpm). */
void start_power_feed(void *library);

/* Parses the switch's text (12 hex digits, blanks allowed between bytes) into 6 bytes. */
bool parse_bakbat(const char *text, unsigned char out[6]);

} // namespace launcher
