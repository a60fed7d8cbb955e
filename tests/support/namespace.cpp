#include "support/namespace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

/* Programs outside tests/ that share this code (bench/) may know only their build tree. */
#ifndef IOT_SOURCE_DIR
#define IOT_SOURCE_DIR IOT_BUILD_DIR
#endif

namespace iot_test {
namespace {
bool g_private = false;

bool loopback_up() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq ifr{};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    close(fd);
    return ok;
}

bool write_file(const char *path, const char *text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = write(fd, text, strlen(text)) == (ssize_t)strlen(text);
    close(fd);
    return ok;
}
bool below_tmp(const std::string &path) { return path.compare(0, 5, "/tmp/") == 0; }

std::string real_dir(const char *path) {
    char *real = realpath(path, nullptr);
    std::string dir = real ? real : "";
    free(real);
    return dir;
}

/* The directories this process works in that a tmpfs over /tmp would cover: the source and
 * build trees, the working directory and the directory of the program, when they lie below
 * /tmp (a checkout there). Nested ones go with the outermost. */
std::vector<std::string> own_trees_below_tmp() {
    std::vector<std::string> dirs;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string exe_dir = n > 0 ? std::string(exe, (size_t)n) : "";
    exe_dir = exe_dir.substr(0, exe_dir.rfind('/'));
    for (const std::string &d : {real_dir(IOT_SOURCE_DIR), real_dir(IOT_BUILD_DIR), real_dir("."), real_dir(exe_dir.c_str())})
        if (below_tmp(d))
            dirs.push_back(d);
    std::sort(dirs.begin(), dirs.end());
    std::vector<std::string> outer;
    for (const std::string &d : dirs)
        if (outer.empty() || (d != outer.back() && d.compare(0, outer.back().size() + 1, outer.back() + "/") != 0))
            outer.push_back(d);
    return outer;
}

bool make_dirs(const std::string &path) {
    for (size_t p = 1; p != std::string::npos;) {
        p = path.find('/', p + 1);
        std::string part = path.substr(0, p);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

/*
 * The test process and everything it starts get a /tmp of their own (a tmpfs in the private
 * mount namespace), so whatever a test leaves there is gone when the process ends: sandbox
 * roots of children that end with _exit (a reboot, a death test) never run their clean-up.
 * The process's own trees below /tmp (a checkout there) are held open before the mount and
 * bound back to their paths on the new /tmp, so the tests still find their sources, programs
 * and working directory. Children started again through exec (death tests) keep the parent's
 * /tmp, marked by IOT_TEST_PRIVATE_TMP. IOT_TEST_KEEP=1 keeps the host's /tmp so the roots stay
 * for a look.
 */
void private_tmp() {
    const char *keep = getenv("IOT_TEST_KEEP");
    if (getenv("IOT_TEST_PRIVATE_TMP") || (keep && strcmp(keep, "1") == 0))
        return;
    std::string cwd = real_dir(".");
    std::vector<std::pair<std::string, int>> held;
    for (const std::string &d : own_trees_below_tmp())
        held.emplace_back(d, open(d.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (mount("iot-test-tmp", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
        fprintf(stderr, "tests: no private /tmp (%s); roots are removed by the tests themselves\n", strerror(errno));
        for (auto &h : held)
            close(h.second);
        return;
    }
    setenv("IOT_TEST_PRIVATE_TMP", "1", 1);
    for (auto &h : held) {
        const std::string fd_path = "/proc/self/fd/" + std::to_string(h.second);
        if (h.second < 0 || !make_dirs(h.first) ||
            mount(fd_path.c_str(), h.first.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            fprintf(stderr, "tests: cannot keep %s on the private /tmp (%s)\n", h.first.c_str(), strerror(errno));
        if (h.second >= 0)
            close(h.second);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
        fprintf(stderr, "tests: cannot return to %s (%s)\n", cwd.c_str(), strerror(errno));
}

/*
 * A devpts instance of the test's own at /dev/pts: opening /dev/ptmx allocates from the devpts
 * mounted beside it, so pseudo-terminal numbers go only to this test and what it starts, and
 * a test that waits for a freed number to be handed out again is never beaten to it by a test
 * running beside it. Children started again through exec keep the parent's (their terminals
 * are there), marked by IOT_TEST_PRIVATE_PTS.
 */
void private_terminals() {
    if (getenv("IOT_TEST_PRIVATE_PTS"))
        return;
    if (mount("iot-test-pts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620") != 0) {
        fprintf(stderr, "tests: no private terminals (%s); terminal numbers are shared\n", strerror(errno));
        return;
    }
    setenv("IOT_TEST_PRIVATE_PTS", "1", 1);
}

} // namespace

bool enter_private_namespaces() {
    const char *no = getenv("IOT_TEST_NO_UNSHARE");
    if (no && strcmp(no, "1") == 0) {
        g_private = true; /* the caller made them */
        return true;
    }
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        /* Not root: a user namespace gives the rights for the other two. */
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) {
            fprintf(stderr, "tests: no private namespaces (%s); running in the caller's\n", strerror(errno));
            return false;
        }
        char map[64];
        write_file("/proc/self/setgroups", "deny");
        snprintf(map, sizeof(map), "0 %u 1", (unsigned)uid);
        write_file("/proc/self/uid_map", map);
        snprintf(map, sizeof(map), "0 %u 1", (unsigned)gid);
        write_file("/proc/self/gid_map", map);
    }
    /* Mounts made by tests stay inside this namespace. */
    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    private_tmp();
    private_terminals();
    g_private = loopback_up();
    return g_private;
}

bool in_private_network() { return g_private; }

} // namespace iot_test
