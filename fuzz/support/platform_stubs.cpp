/* Stand-ins linked into every fuzz target ahead of libiot_os.so and libIotSvr.so (see
 * fuzz_support.h): what would end the process, flush disks or start a thread. */
#include "fuzz/support/fuzz_support.h"

#include "core/thread.h"
#include "platform/host/os/iot_os.h"

namespace fuzz {
PlatformCalls &platform_calls() {
    static PlatformCalls calls;
    return calls;
}
} // namespace fuzz

extern "C" {

int iot_platform_reboot(void) {
    ++fuzz::platform_calls().reboots;
    return -1;
}

int iot_platform_poweroff(void) {
    ++fuzz::platform_calls().poweroffs;
    return -1;
}

void iot_platform_sync(void) {}

/* The settings writer flushes every file it renames into place; a fuzz run's sandbox is thrown
 * away, so flushing buys nothing and costs most of an INI update's time. */
int fsync(int) { return 0; }
int fdatasync(int) { return 0; }

thread_type Thread_start(thread_fn, void *) {
    ++fuzz::platform_calls().threads;
    return thread_type(1);
}

} // extern "C"
