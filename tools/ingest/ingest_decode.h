/* What iot-ingest makes of one message from the broker: a telemetry row, an answer row, or a
 * reject row with the reason (nothing is dropped). */
#pragma once

#include "console_client.h"
#include "store.h"

namespace ingest {

/* The topic filters iot-ingest subscribes to: every box's telemetry and its answers to
 * command, extra-data and update requests. */
extern const char *const kTopics[4];

/* Decodes m (with the console's decoders) and adds it to *batch as a record, an answer or a
 * reject. */
void add_message(const console::Message &m, store::Batch *batch);

} // namespace ingest
