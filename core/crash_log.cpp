/*
 * The crash log: a SIGSEGV handler that appends a record to /iot/log/iot_seg.txt and ends the
 * process with status 1.
 *
 * Everything that is not safe inside a signal handler happens at install time
 * (setup_sigsegv, at load time and again from init_platform_sig): the log path is mapped into
 * a static buffer, backtrace() runs once so its unwinder library is already loaded, the local
 * time offset is taken and the sandbox clock offset is loaded. The handler itself uses only
 * open, write, close, backtrace, backtrace_symbols_fd and _exit, after writing out what the
 * block console still holds (iot_console.h). A host build without a
 * sandbox root has no log path; the record then goes to standard error only.
 *
 * Record:
 *   "\n--- <version> ---\n<ctime text> --- <epoch> \n--- sigsegv_handler ---entry---\n"
 *   one line per frame (at most 20)
 *   "--- sigsegv_handler ---end---\n"
 */
#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include "core/entry.h"
#include "core/signals_format.h"
#include "core/version.h"
#include "platform/host/os/iot_console.h"
#include "platform/host/os/iot_os.h"

namespace {
constexpr int kMaxFrames = 20;
constexpr char kHandlerName[] = "sigsegv_handler";

char g_seg_path[512];
std::atomic<int64_t> g_gmtoff{0};

int open_log() {
    if (!g_seg_path[0])
        return -1;
    return open(g_seg_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

/* Appends to the crash log, or to standard error when there is no log path. */
void append(const char *data, size_t len) {
    int fd = open_log();
    if (fd < 0) {
        iot_signal::write_all(STDERR_FILENO, data, len);
        return;
    }
    iot_signal::write_all(fd, data, len);
    close(fd);
}

void sigsegv_handler(int, siginfo_t *, void *) {
    /* What the console still holds comes out before the crash record. */
    iot_console_flush_from_signal();
    iot_signal::SafeText head;
    head.add("\n--- ");
    head.add(IOT_APP_VERSION);
    head.add(" ---\n");
    int64_t now = iot_time();
    iot_signal::add_ctime(head, now, g_gmtoff.load(std::memory_order_relaxed));
    head.add(" --- ");
    head.add_int(now);
    head.add(" \n");
    append(head.buf, head.len);

    iot_signal::SafeText entry;
    entry.add("--- ");
    entry.add(kHandlerName);
    entry.add(" ---entry---\n");
    append(entry.buf, entry.len);

    void *frames[kMaxFrames];
    int n = backtrace(frames, kMaxFrames);
    int fd = open_log();
    int out = fd >= 0 ? fd : STDERR_FILENO;
    if (n > 0) {
        backtrace_symbols_fd(frames, n, out);
    } else {
        iot_signal::SafeText none;
        none.add("i 0 is NULL\n");
        iot_signal::write_all(out, none.buf, none.len);
    }
    if (fd >= 0)
        close(fd);

    iot_signal::SafeText end;
    end.add("--- ");
    end.add(kHandlerName);
    end.add(" ---end---\n");
    append(end.buf, end.len);
    _exit(1);
}

__attribute__((constructor)) void install_at_load() { setup_sigsegv(); }
} // namespace

extern "C" {

void mlog_seg(const char *text) {
    if (text)
        append(text, strlen(text));
}

void setup_sigsegv(void) {
    if (!iot_root_ready() || !iot_map_path("/iot/log/iot_seg.txt", g_seg_path, sizeof g_seg_path))
        g_seg_path[0] = '\0';
    void *prime[2];
    backtrace(prime, 2);
    time_t t = (time_t)iot_time();
    struct tm tm;
    if (localtime_r(&t, &tm))
        g_gmtoff.store(tm.tm_gmtoff);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = sigsegv_handler;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, nullptr);
}

} // extern "C"
