/* Shell commands through the OS boundary, and the uptime read through them. */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/wait.h>

#include "core/log.h"
#include "core/utils.h"
#include "platform/host/os/iot_os.h"

namespace {

/* Reads and throws away what the command still writes, so it is never killed by SIGPIPE for
 * output nobody wanted. */
bool drain(FILE *fp) {
    char sink[256];
    while (fread(sink, 1, sizeof sink, fp) > 0) {
    }
    return !ferror(fp);
}

} // namespace

extern "C" {

// A return of 0 means the command was run and reaped, not that it succeeded; its raw wait status
// goes to *status. On -1, *status is left alone.
int execute_cmd(const char *cmd, int *status, char *out, int out_len) {
    if (!cmd)
        return -1;
    FILE *fp = iot_popen(cmd, "r");
    if (!fp) {
        printf("%d/%s popen fail!\n", __LINE__, __func__);
        return -1;
    }
    bool read_ok = true;
    if (out && out_len > 0) {
        memset(out, 0, (size_t)out_len);
        size_t got = 0;
        while (got < (size_t)out_len) {
            size_t n = fread(out + got, 1, (size_t)out_len - got, fp);
            if (n == 0)
                break;
            got += n;
        }
        // Output of out_len bytes or more is cut to out_len - 1; shorter output is already
        // terminated by the memset.
        out[out_len - 1] = '\0';
        read_ok = !ferror(fp);
    }
    // drain stands first so that it runs even when the read above failed.
    read_ok = drain(fp) && read_ok;
    // Closing comes before the error return, so a failed read still releases the stream and reaps
    // the child.
    int st = iot_pclose(fp);
    if (st == -1 || !read_ok)
        return -1;
    if (status)
        *status = st;
    return 0;
}

static int checked(const char *func, const char *cmd, char *out, int out_len) {
    int status = 0;
    int ret = execute_cmd(cmd, &status, out, out_len);
    if (ret != 0) {
        // cmd can be null here, as execute_cmd rejects it with -1; past this branch it cannot.
        printf("%d/%s exec_cmd fail, cmd:%s,ret:%d\n", __LINE__, func, cmd ? cmd : "", ret);
        return 0;
    }
    // A command killed by a signal has no exit code, so WIFEXITED is tested first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        printf("%d/%s shell cmd fail, cmd:%s,status:%d\n", __LINE__, func, cmd, status);
        return 0;
    }
    return 1;
}

int execute_cmd_ignore_output(const char *cmd) { return checked(__func__, cmd, nullptr, 0); }

int execute_cmd_with_output(const char *cmd, char *out, int out_len) {
    return checked(__func__, cmd, out, out_len);
}

int get_system_uptime(uint64_t *seconds) {
    char cmd[128];
    snprintf(cmd, sizeof cmd, "cat %s | awk -F ' ' '{print $1}'", "/proc/uptime");
    char out[64];
    if (seconds && execute_cmd_with_output(cmd, out, sizeof out)) {
        char *end = nullptr;
        // strtoull sets errno on overflow but does not clear it, so an old value would look like a
        // failure.
        errno = 0;
        // Parsing stops at the decimal point: "5321.87" gives 5321. Empty output leaves end at out
        // and is rejected below.
        unsigned long long v = strtoull(out, &end, 10);
        if (end != out && errno == 0) {
            *seconds = v;
            return 1;
        }
    }
    mlog(0, "%d/%s get system uptime error\r\n", __LINE__, __func__);
    return 0;
}

} // extern "C"
