/*
 * OS boundary: path mapping, clock with sandbox offset, sleeps, reboot and shell runner.
 * See iot_os.h for what host builds do instead of touching the machine.
 */
#include "platform/host/os/iot_os.h"

#include "platform/host/os/iot_console.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef IOT_HOST_BUILD
#include <sys/reboot.h>
#endif

namespace {

// Stands between the service and the operating system for paths, clocks, sleeps, restarts and
// shell commands. In host builds iot_path() puts mapped paths under the sandbox root, and
// iot_shell_translate() applies it to each path in a command unless names_recorded_program() finds
// a program that must not run. iot_popen() and iot_system() both go through that translation.
// Clock reads and millisecond sleeps try the seam's function first; without one, the wall clock is
// the kernel's, plus the sandbox offset in host builds.
std::atomic<const IotClockSeam *> g_seam{nullptr};

#ifdef IOT_HOST_BUILD
constexpr const char *kMappedPrefixes[] = {"/iot", "/dev", "/sys", "/proc", "/etc", "/media",
                                           "/sdcard", "/data", "/usrdata", "/cache", "/run",
                                           "/var", "/firmware", "/persist"};
constexpr const char *kHostPaths[] = {"/dev/null", "/dev/zero", "/dev/urandom", "/dev/random",
                                      "/dev/ptmx", "/dev/pts/", "/dev/tty", "/dev/shm/", "/proc/self/",
                                      "/proc/thread-self/"};
/* Programs that would change the machine: recorded, never run. */
constexpr const char *kRecordedPrograms[] = {
    "ip", "route", "ifconfig", "mount", "umount", "ubiformat", "ubiattach", "ubidetach",
    "ubimkvol", "mkfs.ubifs", "flash_erase", "reboot", "poweroff", "halt", "shutdown", "hwclock",
    "date", "sysctl", "insmod", "rmmod", "modprobe", "iptables", "killall", "kill", "swapoff",
    "swapon", "ntpdate"};

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool is_mapped_path(std::string_view path) {
    if (path.empty() || path[0] != '/')
        return false;
    const std::string_view root = iot_root();
    // A path already below the root must not get the root a second time. The slash test keeps a
    // root of /tmp/box from claiming /tmp/box2/file.
    if (!root.empty() && starts_with(path, root) &&
        (path.size() == root.size() || path[root.size()] == '/'))
        return false;
    // Entries ending in a slash cover everything below them, the others match exactly: /dev/pts/3
    // stays a host path through "/dev/pts/".
    for (const char *h : kHostPaths)
        if (path == std::string_view(h) || (std::string_view(h).back() == '/' && starts_with(path, h)))
            return false;
    if (path == "/dev/pts" || path == "/dev/tty")
        return false;
    for (const char *p : kMappedPrefixes) {
        const std::string_view pre = p;
        // The prefix must end at a path component: /data/x is mapped, /database is not.
        if (starts_with(path, pre) && (path.size() == pre.size() || path[pre.size()] == '/'))
            return true;
    }
    return false;
}

std::string host_file(const char *name) { return std::string(iot_root()) + "/.host/" + name; }

void ensure_host_dir() {
    std::string d = std::string(iot_root()) + "/.host";
    mkdir(d.c_str(), 0755);
}

/* Sandbox clock offset in milliseconds, loaded once from <root>/.host/clock_offset. */
std::once_flag g_offset_once;
std::atomic<int64_t> g_offset_ms{0};

void load_offset() {
    FILE *f = fopen(host_file("clock_offset").c_str(), "r");
    if (!f)
        return;
    long long v = 0;
    // A missing or unreadable file leaves the offset at 0, so the sandbox then follows the host
    // clock.
    if (fscanf(f, "%lld", &v) == 1)
        g_offset_ms.store(v);
    fclose(f);
}

void store_offset(int64_t v) {
    ensure_host_dir();
    std::string path = host_file("clock_offset");
    // The new value is written and synced under a temporary name, then renamed over the old file,
    // so a reader finds either the old or the new offset and not a half-written one.
    std::string tmp = path + ".tmp";
    FILE *f = fopen(tmp.c_str(), "w");
    if (!f)
        return;
    fprintf(f, "%lld\n", (long long)v);
    fflush(f);
    fsync(fileno(f));
    fclose(f);
    rename(tmp.c_str(), path.c_str());
}

/* First word of every pipeline or list segment of a command. */
bool names_recorded_program(std::string_view cmd) {
    size_t i = 0;
    bool segment_start = true;
    while (i < cmd.size()) {
        char c = cmd[i];
        if (c == '|' || c == ';' || c == '&' || c == '(' || c == '`' || c == '\n') {
            segment_start = true;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == ')') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < cmd.size() && !strchr(" \t|;&()`\n", cmd[j]))
            ++j;
        // Only the first word of a segment is compared, with its directory removed: "true &&
        // /sbin/reboot" matches through "reboot", while in "echo reboot" the word is an argument
        // and does not.
        if (segment_start) {
            std::string_view word = cmd.substr(i, j - i);
            size_t slash = word.rfind('/');
            if (slash != std::string_view::npos)
                word = word.substr(slash + 1);
            for (const char *p : kRecordedPrograms)
                if (word == p)
                    return true;
        }
        segment_start = false;
        i = j;
    }
    return false;
}

void record_command(std::string_view cmd) {
    ensure_host_dir();
    int fd = open(host_file("commands.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return;
    // The time stamp comes from iot_time(), so the log follows the sandbox clock or the test seam,
    // not the host clock.
    std::string line = std::to_string((long long)iot_time()) + " " + std::string(cmd) + "\n";
    ssize_t n = write(fd, line.data(), line.size());
    (void)n;
    close(fd);
}
#endif

} // namespace

extern "C" {

const char *iot_root(void) {
#ifdef IOT_HOST_BUILD
    const char *r = getenv("IOT_ROOT");
    // An empty root makes iot_path() return mapped paths unchanged; iot_root_ready() is the call
    // that tells this state apart.
    return r ? r : "";
#else
    return "";
#endif
}

int iot_root_ready(void) {
#ifdef IOT_HOST_BUILD
    const char *r = iot_root();
    struct stat st;
    return r[0] == '/' && stat(r, &st) == 0 && S_ISDIR(st.st_mode);
#else
    return 1;
#endif
}

int iot_map_path(const char *path, char *out, size_t size) {
    if (!out || size == 0)
        return 0;
    // Emptied before the other checks, so a failing call still leaves a terminated string.
    out[0] = '\0';
    if (!path)
        return 0;
    std::string mapped = iot_path(path);
    // The terminator counts: a mapped path of 8 characters needs a size of at least 9.
    if (mapped.size() + 1 > size)
        return 0;
    memcpy(out, mapped.c_str(), mapped.size() + 1);
    return 1;
}

int64_t iot_time_ms(void) {
    const IotClockSeam *s = g_seam.load();
    if (s && s->realtime_ms)
        return s->realtime_ms();
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    int64_t ms = (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
#ifdef IOT_HOST_BUILD
    std::call_once(g_offset_once, load_offset);
    ms += g_offset_ms.load();
#endif
    return ms;
}

int64_t iot_time(void) {
    int64_t ms = iot_time_ms();
    // Rounds down before the epoch as well: -1 ms gives -1 and -1001 ms gives -2, where plain
    // division would give 0 and -1.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

int iot_gettimeofday(struct timeval *tv) {
    if (!tv)
        return -1;
    int64_t ms = iot_time_ms();
    tv->tv_sec = (time_t)(ms / 1000);
    tv->tv_usec = (suseconds_t)((ms % 1000) * 1000);
    return 0;
}

int iot_settimeofday(const struct timeval *tv) {
    if (!tv) {
        errno = EINVAL;
        return -1;
    }
#ifdef IOT_HOST_BUILD
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    int64_t host_ms = (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
    int64_t want_ms = (int64_t)tv->tv_sec * 1000 + tv->tv_usec / 1000;
    // Uses up the one-time load before the store. Otherwise the first clock read afterwards could
    // replace the new offset with the value from the file.
    std::call_once(g_offset_once, load_offset);
    // Measured against the raw host clock, so repeated settings do not add up. With the host at
    // 10000 ms and a wanted 4500 ms the offset is -5500, and the next read gives 4500 plus the
    // time passed.
    g_offset_ms.store(want_ms - host_ms);
    store_offset(want_ms - host_ms);
    return 0;
#else
    return settimeofday(tv, nullptr);
#endif
}

int64_t iot_monotonic_ms(void) {
    const IotClockSeam *s = g_seam.load();
    if (s && s->monotonic_ms)
        return s->monotonic_ms();
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void iot_sleep_ms(uint32_t ms) {
    iot_console_flush_before_sleep(); /* a burst of console lines ends when its thread sleeps */
    const IotClockSeam *s = g_seam.load();
    if (s && s->sleep_ms) {
        s->sleep_ms(ms);
        return;
    }
    struct timespec ts{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

void iot_sleep(uint32_t seconds) { iot_sleep_ms(seconds * 1000u); }

// Only the pointer is kept, so the seam must stay alive until another one or null is set.
void iot_clock_set_seam(const IotClockSeam *seam) { g_seam.store(seam); }

void iot_platform_sync(void) { sync(); }

int iot_platform_reboot(void) {
    sync();
#ifdef IOT_HOST_BUILD
    record_command("<reboot>");
    fflush(nullptr);
    iot_console_flush();
    _exit(IOT_EXIT_REBOOT);
#else
    return ::reboot(RB_AUTOBOOT);
#endif
}

int iot_platform_poweroff(void) {
    sync();
#ifdef IOT_HOST_BUILD
    record_command("<poweroff>");
    fflush(nullptr);
    iot_console_flush();
    _exit(IOT_EXIT_POWEROFF);
#else
    return ::reboot(RB_POWER_OFF);
#endif
}

FILE *iot_popen(const char *cmd, const char *mode) {
    if (!cmd || !mode)
        return nullptr;
    bool recorded = false;
    std::string run = iot_shell_translate(cmd, &recorded);
    // Running "true" gives the caller a real stream that is empty and closes with status 0, so its
    // reading and iot_pclose() work as for any command.
    if (recorded)
        return popen("true", mode);
    return popen(run.c_str(), mode);
}

int iot_pclose(FILE *fp) { return fp ? pclose(fp) : -1; }

int iot_system(const char *cmd) {
    // With a null command, system() reports whether a shell is available; there is nothing to
    // translate.
    if (!cmd)
        return system(nullptr);
    bool recorded = false;
    std::string run = iot_shell_translate(cmd, &recorded);
    if (recorded)
        return 0;
    return system(run.c_str());
}

} // extern "C"

std::string iot_path(std::string_view path) {
#ifdef IOT_HOST_BUILD
    if (is_mapped_path(path))
        return std::string(iot_root()) + std::string(path);
#endif
    return std::string(path);
}

std::string iot_shell_translate(std::string_view cmd, bool *recorded) {
    if (recorded)
        *recorded = false;
#ifdef IOT_HOST_BUILD
    if (names_recorded_program(cmd)) {
        // Logged before any mapping, so the log shows the device paths as the caller wrote them.
        record_command(cmd);
        if (recorded)
            *recorded = true;
        return "";
    }
    /* Map every absolute path token: one that starts after a blank, a quote, a redirection or
     * an assignment. */
    std::string out;
    out.reserve(cmd.size() + 64);
    for (size_t i = 0; i < cmd.size();) {
        // A slash inside a word is no path start. With root /tmp/box, "cat /etc/hosts>/dev/null"
        // becomes "cat /tmp/box/etc/hosts>/dev/null": both slashes after a boundary start a token,
        // and iot_path() leaves /dev/null alone.
        bool boundary = i == 0 || strchr(" \t'\"<>=:(|;`", cmd[i - 1]) != nullptr;
        if (cmd[i] == '/' && boundary) {
            size_t j = i;
            while (j < cmd.size() && !strchr(" \t'\"<>|;&()`\n", cmd[j]))
                ++j;
            out += iot_path(cmd.substr(i, j - i));
            i = j;
        } else {
            out += cmd[i++];
        }
    }
    return out;
#else
    return std::string(cmd);
#endif
}
