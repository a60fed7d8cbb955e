/*
 * iot-launcher: boots the box. It runs with the sandbox root (device build: /) as working
 * directory, picks the library slot that /iot/conf/libiot.ini names, and runs the library in a
 * child process: the child loads the slot, registers the launcher's callbacks with init_cb and
 * gives its thread to call_iotmain. When the child ends (0 restart, 1 crash, 80 reboot,
 * 81 power-off, or a signal) the launcher starts it again after a short back-off, reading
 * libiot.ini anew. A freshly switched-to slot that crashes three times within a minute of its
 * start is abandoned: libiot.ini is pointed back at the other slot (see slot.h).
 *
 * Threads: one (the child adds the power feed, launcher/power_feed.h). State: the crash-loop
 * guard. The stop signals (SIGTERM, SIGINT) and SIGCHLD are blocked and taken with
 * sigtimedwait, so the launcher sleeps until its child ends, a stop comes, or the child's slot
 * is due to be proven; a stop that comes at any moment, even right after fork, is seen at the
 * next wait. The child gets the signal mask back before it loads the library.
 *
 *   iot-launcher [--once] [--max-restarts N] [--backoff-ms MS] [--log FILE]
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launcher/launcher_log.h"
#include "launcher/notify.h"
#include "launcher/power_feed.h"
#include "launcher/slot.h"
#include "platform/host/os/iot_console.h"
#include "platform/host/os/iot_os.h"

namespace {

struct Options {
    bool once = false;
    long max_restarts = 0; /* 0: unlimited */
    long backoff_ms = 1000;
    const char *log = nullptr;
};

int g_stop = 0; /* the signal that asked the launcher to stop, 0 while running */
sigset_t g_waited;   /* SIGCHLD, SIGTERM, SIGINT: blocked, taken by wait_signal */
sigset_t g_old_mask; /* the mask the child gets back */

void on_child(int) {} /* SIGCHLD is caught, not ignored, so that it stays pending for the wait */

/* Waits up to ms (-1: no limit) for one of the blocked signals; notes a stop in g_stop. */
void wait_signal(int64_t ms) {
    siginfo_t info;
    int sig;
    if (ms < 0) {
        sig = sigwaitinfo(&g_waited, &info);
    } else {
        timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
        sig = sigtimedwait(&g_waited, &info, &ts);
    }
    if (sig == SIGTERM || sig == SIGINT)
        g_stop = sig;
}

void usage(FILE *to) {
    fprintf(to,
            "usage: iot-launcher [options]\n"
            "Boots the box: loads the library slot named by /iot/conf/libiot.ini and restarts it\n"
            "whenever it ends. Host builds run below IOT_ROOT (required).\n"
            "  --once             run the library once and exit with its status\n"
            "  --max-restarts N   stop after N restarts (default 0: never)\n"
            "  --backoff-ms MS    pause before a restart (default 1000)\n"
            "  --log FILE         write the launcher's own lines to FILE (default stderr)\n"
            "  --help             this text\n");
}

bool parse_long(const char *s, long *out) {
    char *end = nullptr;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (errno || !end || *end || v < 0)
        return false;
    *out = v;
    return true;
}

int64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* The child: load the slot and enter it. Never returns. */
[[noreturn]] void run_library(const std::string &slot, pid_t launcher) {
    /* The library never outlives its launcher: a launcher that is killed takes the library
     * with it, and the next launcher starts exactly one. */
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != launcher)
        _exit(1);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    sigprocmask(SIG_SETMASK, &g_old_mask, nullptr);
    /* The box's console is shown live, in blocks: a burst of lines costs one write. */
    if (iot_console_blocks() != 0)
        setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string file = iot_path(slot);
    void *lib = dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
        launcher::logf("cannot load %s: %s", file.c_str(), dlerror());
        _exit(1);
    }
    using init_cb_fn = int (*)(const void *);
    using entry_fn = void (*)(const char *);
    if (auto init_cb = reinterpret_cast<init_cb_fn>(dlsym(lib, "init_cb")))
        init_cb(launcher::callback_pair());
    auto entry = reinterpret_cast<entry_fn>(dlsym(lib, "call_iotmain"));
    if (!entry) {
        launcher::logf("%s has no call_iotmain", file.c_str());
        _exit(1);
    }
    launcher::start_power_feed(lib);
    entry(slot.c_str());
    fflush(nullptr);
    iot_console_flush();
    _exit(0);
}

const char *describe(int status, char *buf, size_t size) {
    if (WIFEXITED(status)) {
        int code = WEXITSTATUS(status);
        const char *what = code == 0 ? "restart" : code == 1 ? "crash" : code == IOT_EXIT_REBOOT ? "reboot"
                         : code == IOT_EXIT_POWEROFF ? "power-off" : "exit";
        snprintf(buf, size, "%s (status %d)", what, code);
    } else if (WIFSIGNALED(status)) {
        snprintf(buf, size, "killed by signal %d", WTERMSIG(status));
    } else {
        snprintf(buf, size, "ended (wait status %d)", status);
    }
    return buf;
}

/* A crash or a signal, as opposed to a deliberate restart, reboot or power-off. */
bool crashed(int status) {
    if (!WIFEXITED(status))
        return true;
    int code = WEXITSTATUS(status);
    return code != 0 && code != IOT_EXIT_REBOOT && code != IOT_EXIT_POWEROFF;
}

/* Waits for the child; proves its slot once it has run long enough; a stop ends the child
 * (the library ignores SIGTERM, so it is killed). */
int wait_child(pid_t pid, launcher::CrashLoopGuard &guard) {
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return status;
        if (r < 0 && errno != EINTR)
            return 0;
        if (g_stop)
            kill(pid, SIGKILL);
        if (guard.check_proven(monotonic_ms())) {
            launcher::write_file_atomic(launcher::kProvenFile, launcher::proven_to_text(guard.proven()));
            launcher::logf("%s has run for a minute: proven", guard.proven().slot.c_str());
        }
        wait_signal(g_stop ? -1 : guard.ms_until_proven(monotonic_ms()));
    }
}

} // namespace

int main(int argc, char **argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--once") {
            opt.once = true;
        } else if (a == "--max-restarts" && i + 1 < argc && parse_long(argv[i + 1], &opt.max_restarts)) {
            ++i;
        } else if (a == "--backoff-ms" && i + 1 < argc && parse_long(argv[i + 1], &opt.backoff_ms)) {
            ++i;
        } else if (a == "--log" && i + 1 < argc) {
            opt.log = argv[++i];
        } else if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (opt.log && !launcher::open_log(opt.log)) {
        fprintf(stderr, "iot-launcher: cannot open log %s: %s\n", opt.log, strerror(errno));
        return 2;
    }
    if (!iot_root_ready()) {
        fprintf(stderr, "iot-launcher: IOT_ROOT must name the sandbox root directory (now \"%s\")\n", iot_root());
        return 2;
    }
    const char *root = iot_root()[0] ? iot_root() : "/";
    if (chdir(root) != 0) {
        fprintf(stderr, "iot-launcher: cannot enter %s: %s\n", root, strerror(errno));
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    signal(SIGCHLD, on_child);
    sigemptyset(&g_waited);
    sigaddset(&g_waited, SIGCHLD);
    sigaddset(&g_waited, SIGTERM);
    sigaddset(&g_waited, SIGINT);
    sigprocmask(SIG_BLOCK, &g_waited, &g_old_mask);

    bool complete = false;
    launcher::CrashLoopGuard guard(launcher::read_proven(&complete));
    if (!complete && !guard.proven().identity.empty())
        launcher::write_file_atomic(launcher::kProvenFile, launcher::proven_to_text(guard.proven()));
    for (long restarts = 0;; ++restarts) {
        std::string slot = launcher::chosen_slot();
        launcher::logf("starting %s", slot.c_str());
        fflush(nullptr);
        const pid_t launcher_pid = getpid();
        pid_t pid = fork();
        if (pid < 0) {
            launcher::logf("fork failed: %s", strerror(errno));
            return 1;
        }
        if (pid == 0)
            run_library(slot, launcher_pid);
        guard.started(slot, launcher::file_identity(slot), monotonic_ms());
        int status = wait_child(pid, guard);
        char what[64];
        if (g_stop) {
            /* The launcher ended the library itself: a stop, not a failure of the library. */
            launcher::logf("stopped by %s; %s ended with it", g_stop == SIGINT ? "Ctrl-C (SIGINT)" : "SIGTERM",
                           slot.c_str());
            return 0;
        }
        launcher::logf("%s ended: %s", slot.c_str(), describe(status, what, sizeof what));
        if (opt.once)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

        std::string back = guard.ended(monotonic_ms(), crashed(status));
        if (!back.empty()) {
            if (access(iot_path(back).c_str(), R_OK) != 0) {
                launcher::logf("%s dies within a minute of its start again and again, but %s is missing: "
                               "keeping it", slot.c_str(), back.c_str());
            } else if (launcher::write_file_atomic(launcher::kSlotFile, back)) {
                launcher::logf("%s died %d times within a minute of its start: libiot.ini points back at %s",
                               slot.c_str(), launcher::CrashLoopGuard::kMaxQuickDeaths, back.c_str());
            } else {
                launcher::logf("cannot rewrite libiot.ini: %s", strerror(errno));
            }
        }
        if (opt.max_restarts && restarts + 1 > opt.max_restarts) {
            launcher::logf("restart limit %ld reached", opt.max_restarts);
            return 0;
        }
        for (int64_t until = monotonic_ms() + opt.backoff_ms, now; !g_stop && (now = monotonic_ms()) < until;)
            wait_signal(until - now);
        if (g_stop)
            return 0;
    }
}
