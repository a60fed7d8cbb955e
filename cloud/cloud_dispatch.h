/* Routing of queued cloud messages by topic (the cloud handler thread's side of the pool). */
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace cloud {

/* Request id: the text after the first "request/" up to the end of the topic (at most
 * out_size - 1 characters, stops at a blank or line end). False when the topic has no
 * "request/"; an empty last level gives an empty id and true. */
bool parse_request_id(const char *topic, char *out, size_t out_size);

/* Observer of every routed message (kind "extra_data", "cmd", "ota" or "" for dropped ones),
 * called on the handler thread before the route; null removes it. For tests and tracing. */
using RouteObserver = void (*)(const char *kind, const char *id, const uint8_t *data, int length);
void set_route_observer(RouteObserver fn);

} // namespace cloud
