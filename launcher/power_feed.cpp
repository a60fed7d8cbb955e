/*
 * Thread: one, in the launcher's child. It waits (at most a second at a time, only during
 * start-up) for the service to report its start-up done, calls init_lpm, then blocks on
 * inotify for the backup-battery switch's file and copies each new record into mBakBatInfo.
 * The record's bytes are written one by one with relaxed atomic stores; the library reads
 * them the same way.
 */
#include "launcher/power_feed.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "launcher/launcher_log.h"
#include "platform/host/os/iot_os.h"

namespace launcher {
namespace {

struct Library {
    void (*init_lpm)() = nullptr;
    int (*init_success)() = nullptr;
    unsigned char *bakbat = nullptr;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(tolower((unsigned char)c));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

void copy_record(const Library &lib, const std::string &file) {
    char text[64] = {0};
    FILE *f = fopen(file.c_str(), "r");
    if (!f)
        return;
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = '\0';
    unsigned char rec[6];
    if (!parse_bakbat(text, rec)) {
        logf("backup-battery record %s: not 6 hex bytes, ignored", file.c_str());
        return;
    }
    for (int i = 0; i < 6; ++i)
        __atomic_store_n(&lib.bakbat[i], rec[i], __ATOMIC_RELAXED);
}

void feed(Library lib) {
    if (lib.init_success)
        while (lib.init_success() != 1)
            sleep(1);
    lib.init_lpm();
    if (!lib.bakbat || !iot_root()[0])
        return;
    std::string dir = std::string(iot_root()) + "/.sim/power";
    std::string file = dir + "/bakbat";
    mkdir((std::string(iot_root()) + "/.sim").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        logf("backup-battery feed: inotify: %s", strerror(errno));
        return;
    }
    copy_record(lib, file);
    alignas(inotify_event) char buf[sizeof(inotify_event) + NAME_MAX + 1];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (char *p = buf; p < buf + n;) {
            auto *ev = reinterpret_cast<inotify_event *>(p);
            if (ev->len && strcmp(ev->name, "bakbat") == 0)
                copy_record(lib, file);
            p += sizeof(inotify_event) + ev->len;
        }
    }
}

} // namespace

bool parse_bakbat(const char *text, unsigned char out[6]) {
    int count = 0;
    for (const char *p = text; *p;) {
        if (isspace((unsigned char)*p)) {
            ++p;
            continue;
        }
        int hi = hex_digit(p[0]), lo = p[1] ? hex_digit(p[1]) : -1;
        if (hi < 0 || lo < 0 || count == 6)
            return false;
        out[count++] = (unsigned char)(hi << 4 | lo);
        p += 2;
    }
    return count == 6;
}

void start_power_feed(void *library) {
    Library lib;
    lib.init_lpm = reinterpret_cast<void (*)()>(dlsym(library, "init_lpm"));
    lib.init_success = reinterpret_cast<int (*)()>(dlsym(library, "get_init_success"));
    lib.bakbat = static_cast<unsigned char *>(dlsym(library, "mBakBatInfo"));
    if (!lib.init_lpm)
        return;
    std::thread(feed, lib).detach();
}

} // namespace launcher
