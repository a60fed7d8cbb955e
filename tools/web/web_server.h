/*
 * `iot-cloud web`: the fleet dashboard, served on a local address (cpp-httplib).
 *
 *   /                 the page: the fleet table and, for one box (?imei=, else the box seen
 *                     last), its track and plots; the data it starts from is inside the page
 *   /api/fleet        the fleet as JSON
 *   /api/box?imei=I   a box's records as JSON columns
 *   /api/events?imei=I&after=ID   server-sent events: an "update" with the fleet and the
 *                     box's records after ID whenever new rows were committed
 *
 * Threads: cpp-httplib's pool runs the handlers; they share one store connection under a
 * mutex. One feed thread waits on its own connection for committed changes (inotify on a
 * SQLite file, LISTEN on PostgreSQL) and wakes the event streams, which then read what is new.
 */
#pragma once

#include "console_commands.h"

namespace web {

/* Serves until the process is stopped; returns the exit code (2 when the database or the
 * address cannot be used). */
int run(const console::Options &o);

} // namespace web
