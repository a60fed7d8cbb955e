/*
 * Process-wide signal set-up: the crash handler, SIGTERM, SIGPIPE and SIGQUIT ignored (the
 * process ends only by SIGKILL, a reboot or its own exit), SIGUSR1 and SIGUSR2 to
 * SignalUser_Handle. SIGUSR2 switches both log families off. The handler only writes to the
 * console with write() and stores the lock-free log switches.
 */
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "core/entry.h"
#include "core/log.h"
#include "core/signals_format.h"

extern "C" {

void SignalUser_Handle(int sig) {
    iot_signal::SafeText t;
    t.add_int(__LINE__);
    t.add(__func__);
    t.add(" sig_num:");
    t.add_int(sig);
    t.add_char('\n');
    iot_signal::write_all(STDOUT_FILENO, t.buf, t.len);
    if (sig == SIGUSR2) {
        mLogInit(2, IOT_LOG_OFF);
        iot_log_init(2, IOT_LOG_OFF);
    }
}

void init_platform_sig(void) {
    setup_sigsegv();
    signal(SIGTERM, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SignalUser_Handle;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);
    sigaction(SIGUSR2, &sa, nullptr);
}

} // extern "C"
