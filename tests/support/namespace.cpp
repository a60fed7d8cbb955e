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
#include <unistd.h>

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
/*
 * The test process and everything it starts get a /tmp of their own (a tmpfs in the private
 * mount namespace), so whatever a test leaves there is gone when the process ends: sandbox
 * roots of children that end with _exit (a reboot, a death test) never run their clean-up.
 * Children started again through exec (death tests) keep the parent's /tmp, marked by
 * IOT_TEST_PRIVATE_TMP. IOT_TEST_KEEP=1 keeps the host's /tmp so the roots stay for a look.
 */
void private_tmp() {
    const char *keep = getenv("IOT_TEST_KEEP");
    if (getenv("IOT_TEST_PRIVATE_TMP") || (keep && strcmp(keep, "1") == 0))
        return;
    if (mount("iot-test-tmp", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0)
        setenv("IOT_TEST_PRIVATE_TMP", "1", 1);
    else
        fprintf(stderr, "tests: no private /tmp (%s); roots are removed by the tests themselves\n", strerror(errno));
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
    g_private = loopback_up();
    return g_private;
}

bool in_private_network() { return g_private; }

} // namespace iot_test
