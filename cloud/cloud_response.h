/* Answers to the cloud: hexadecimal text on "cv/ebike/devices/<IMEI>/<kind>/response/<id>". */
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace cloud {

/* Longest answer text (1024 characters): at most the first 512 bytes of a record are sent. */
constexpr size_t kAnswerTextSize = 1024;

/* Encodes rec as upper-case hex text and publishes it (QoS 1, not retained) on the response
 * topic of kind ("cmd", "extra_data", "ota") with the request id. Returns the publish result;
 * 0 when the IMEI cannot be read ("IMEI get failed"). */
int post_answer(const char *kind, const char *id, const uint8_t *rec, size_t len);

/* Observer of every answer record before it is encoded and published (tracing and tests);
 * null removes it. */
using AnswerObserver = void (*)(const char *kind, const char *id, const uint8_t *rec, size_t len);
void set_answer_observer(AnswerObserver fn);

} // namespace cloud
