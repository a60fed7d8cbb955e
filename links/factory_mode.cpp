/*
 * The factory-mode flag: set only by the factory tester's 0xf41f, to the payload byte as
 * received; readers treat only 1 as factory mode. Read by the pollers, the LTE and MQTT
 * checks, the report and motion loops, so it is an atomic. Not stored: a restart ends it.
 */
#include <atomic>

#include "links/dealer_link.h"

namespace {
std::atomic<int> factory_test_status{0};
}

extern "C" {

int get_factory_mode(void) { return factory_test_status.load(std::memory_order_relaxed); }

void set_factory_mode(int v) { factory_test_status.store(v, std::memory_order_relaxed); }

} // extern "C"
