/*
 * Start-up and status flags shared between threads: the app-ready flag, the boot code and the
 * production-test flag. All are atomics (written by one thread, read by any).
 */
#include <atomic>

#include "core/entry.h"

namespace {
std::atomic<int> app_init_ok{0};
std::atomic<uint8_t> st_boot_code{0};
std::atomic<int> isMpTestIng{0};
} // namespace

extern "C" {

void app_init_success(void) { app_init_ok.store(1); }
int get_app_init_success(void) { return app_init_ok.load(); }
void clear_app_init_success(void) { app_init_ok.store(0); }

void set_sysboot_code(int code) {
    if (code == 0)
        st_boot_code.fetch_or(0x01);
    else if (code == 1)
        st_boot_code.fetch_or(0x02);
}

uint8_t get_sysboot_code(void) { return st_boot_code.load(); }

/* Nothing reports the boot code further. */
void report_sysboot_code_to_server(void) {}

int mp_testing(void) { return isMpTestIng.load(); }

} // extern "C"
