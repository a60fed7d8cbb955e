/*
 * Keeping the log area from filling the flash.
 *
 * clean_dir_log (start-up and about daily): keeps the day directories of today and the three
 * days before, removes every other directory of /iot/log; plain files (the crash log) stay.
 * It does nothing while the clock has not been set, so dates written before a time sync are
 * only removed by the free-space guard.
 *
 * check_root_disk (once a second from the supervision thread): every 61st call reads the free
 * space and below 5 MiB removes the oldest day directory (one per check). State: the call
 * count (atomic) and the test seam for the free space.
 */
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "core/log.h"
#include "platform/host/os/iot_os.h"

namespace {

constexpr const char *kLogDir = "/iot/log";
/* 2021-03-20 06:54:28 UTC: a clock at or before this has not been set. */
constexpr int64_t kClockSetAfter = 1616223268;
constexpr int kKeptDays = 4;

std::atomic<int> g_disk_calls{0};
std::atomic<iot_log::FreeSpaceFn> g_free_seam{nullptr};

bool is_dot(const char *n) { return !strcmp(n, ".") || !strcmp(n, ".."); }

bool is_dir(const char *mapped_dir, const char *name) {
    char p[1024];
    snprintf(p, sizeof p, "%s/%s", mapped_dir, name);
    struct stat st;
    return stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

/* Leading decimal digits of a name; -1 (the smallest) when it does not start with one. */
long long name_value(const char *n) {
    if (*n < '0' || *n > '9')
        return -1;
    long long v = 0;
    for (; *n >= '0' && *n <= '9'; ++n)
        v = v < 100000000000000000LL ? v * 10 + (*n - '0') : v;
    return v;
}

/* Free or total bytes of the root file system (host builds: the sandbox root's). */
int64_t root_bytes(const char *caller, bool total) {
    const char *root = iot_root();
    struct statfs sf;
    if (statfs(root[0] ? root : "/", &sf) != 0) {
        printf("%s statfs failed.\n", caller);
        return 0;
    }
    return (int64_t)sf.f_bsize * (int64_t)(total ? sf.f_blocks : sf.f_bfree);
}

} // namespace

namespace iot_log {
void set_free_space_seam(FreeSpaceFn fn) { g_free_seam.store(fn); }
void reset_disk_check() { g_disk_calls.store(0); }
} // namespace iot_log

extern "C" {

int remove_files(const char *dir, const char *name) {
    if (!dir || !name)
        return -1;
    char path[512];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    char mapped[600];
    if (!iot_map_path(path, mapped, sizeof mapped))
        return -1;
    if (DIR *d = opendir(mapped)) {
        while (struct dirent *e = readdir(d)) {
            if (is_dot(e->d_name))
                continue;
            char entry[1024];
            snprintf(entry, sizeof entry, "%s/%s", mapped, e->d_name);
            printf("*** remove:%s/%s\n", path, e->d_name);
            int r = remove(entry);
            if (r != 0)
                printf("remove file:%d\n%s\n", r, strerror(errno));
        }
        closedir(d);
    }
    printf("### remove:%s\n", path);
    int r = rmdir(mapped);
    if (r != 0) {
        printf("remove:%d\n%s\n", r, strerror(errno));
        return -1;
    }
    return 0;
}

void clean_dir_log(void) {
    if (iot_time() <= kClockSetAfter) {
        printf("%s Date error return\n", __func__);
        return;
    }
    char mapped[512];
    iot_map_path(kLogDir, mapped, sizeof mapped);
    DIR *d = opendir(mapped);
    if (!d) {
        mlog(1, "%s/%d--no dir %s\n", __func__, __LINE__, kLogDir);
        return;
    }
    char kept[kKeptDays][9];
    for (int i = 0; i < kKeptDays; ++i)
        iot_get_day_date(kept[i], i);
    /* Collect first, remove after: removing while reading a directory skips entries. */
    char doomed[256][256];
    int n = 0;
    while (struct dirent *e = readdir(d)) {
        if (is_dot(e->d_name) || !is_dir(mapped, e->d_name))
            continue;
        bool keep = false;
        for (auto &day : kept)
            keep = keep || strncmp(e->d_name, day, 8) == 0;
        if (!keep && n < 256)
            snprintf(doomed[n++], sizeof doomed[0], "%s", e->d_name);
    }
    closedir(d);
    for (int i = 0; i < n; ++i) {
        if (remove_files(kLogDir, doomed[i]) != 0)
            mlog(0, "%s/%d--remove file failed: %s\n", __func__, __LINE__, doomed[i]);
        else
            mlog(0, "%d delete file: %s\r\n", __LINE__, doomed[i]);
    }
}

void force_clean_log(void) {
    printf("%s entry ...\n", __func__);
    char mapped[512];
    iot_map_path(kLogDir, mapped, sizeof mapped);
    DIR *d = opendir(mapped);
    if (!d) {
        printf("%s/%d--no dir %s\n", __func__, __LINE__, kLogDir);
        return;
    }
    char oldest[256] = "";
    long long oldest_value = 0;
    while (struct dirent *e = readdir(d)) {
        if (is_dot(e->d_name) || !is_dir(mapped, e->d_name))
            continue;
        long long v = name_value(e->d_name);
        if (!oldest[0] || v < oldest_value) {
            oldest_value = v;
            snprintf(oldest, sizeof oldest, "%s", e->d_name);
        }
    }
    closedir(d);
    if (!oldest[0])
        return;
    printf("%s remove_id:%s/%d\n", __func__, kLogDir, (int)oldest_value);
    remove_files(kLogDir, oldest);
}

int64_t get_free_size(void) {
    if (iot_log::FreeSpaceFn seam = g_free_seam.load())
        return seam();
    return root_bytes(__func__, false);
}

int64_t get_rom_size(void) { return root_bytes(__func__, true); }

void check_root_disk(void) {
    if (g_disk_calls.fetch_add(1) + 1 <= iot_log::kDiskCheckSkips)
        return;
    int64_t free_bytes = get_free_size();
    if (free_bytes < iot_log::kMinFreeBytes)
        force_clean_log();
    printf("+++ %s: %lld / %lld\n", __func__, (long long)free_bytes,
           (long long)iot_log::kMinFreeBytes);
    g_disk_calls.store(0);
}

void check_disk_statfs(void) { check_root_disk(); }

} // extern "C"
