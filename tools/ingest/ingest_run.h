/*
 * iot-ingest's loop. One thread takes what the broker delivered and writes it in batches:
 * it waits for a first message, takes every message that is already there (up to kBatchMax)
 * and writes them in one transaction. At a low rate each record is written at once; under
 * load the batches grow, and with them what one transaction carries.
 *
 * Nothing is lost across a restart: the client id is fixed and the session persistent (QoS 1,
 * clean session off), so the broker holds what arrives while iot-ingest is away. On a stop
 * request the client disconnects first, then what had already arrived is written before the
 * process ends. A batch the database refuses is tried again, once a second, until it is
 * written or a stop is asked for (and then reported as lost on stderr). A broker that does not
 * answer at the start is waited for the same way.
 */
#pragma once

#include <atomic>

#include "console_client.h"
#include "console_commands.h"
#include "store.h"

namespace ingest {

constexpr size_t kBatchMax = 2000;
constexpr const char *kDefaultClientId = "iot-ingest";

struct Totals {
    long records = 0, answers = 0, rejects = 0, batches = 0;
};

/* Connects, subscribes and stores until *stop is set and the client interrupted (by
 * request_stop). Returns the exit code: 0 after a stop, 2 when the database cannot be opened
 * or the subscriptions are refused. */
int run(const console::Options &o, Totals *totals);
/* From any thread: ends run() after it has written what arrived. */
void request_stop();

} // namespace ingest
