/* The launcher's own log lines ("iot-launcher: ..."): standard error, or the --log file. */
#pragma once

namespace launcher {
/* Opens the log file for appending (before the launcher changes directory); false on error. */
bool open_log(const char *path);
void logf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
} // namespace launcher
