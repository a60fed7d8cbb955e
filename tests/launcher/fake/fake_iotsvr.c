/*
 * A stand-in service library for the launcher tests. call_iotmain appends
 * "<path given> <file loaded>\n" to <root>/starts.log, reports an event and a moving-lock
 * notification to the launcher, and ends the process with the status written in
 * <root>/exit.<slot file name> (or <root>/exit), 0 when neither exists. "hang" sleeps
 * instead, "segv" dies by SIGSEGV. Like a self-update, it first copies <root>/switch.<slot file
 * name> into /iot/conf/libiot.ini when that file exists.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef void (*bt_cb)(const void *, int);
typedef void (*ev_cb)(const char *, const char *);
static ev_cb g_event;

int init_cb(const void *pair) {
    const void *const *words = (const void *const *)pair;
    g_event = (ev_cb)words[1];
    return 1;
}

static int read_code(const char *root, const char *name, char *out, size_t size) {
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", root, name);
    FILE *f = fopen(path, "r");
    if (!f)
        return 0;
    size_t n = fread(out, 1, size - 1, f);
    out[n] = 0;
    fclose(f);
    return 1;
}

void call_iotmain(const char *path) {
    const char *root = getenv("IOT_ROOT");
    Dl_info info;
    memset(&info, 0, sizeof info);
    dladdr((void *)call_iotmain, &info);
    char log[1024];
    snprintf(log, sizeof log, "%s/starts.log", root);
    FILE *f = fopen(log, "a");
    if (f) {
        fprintf(f, "%s %s\n", path, info.dli_fname ? info.dli_fname : "?");
        fclose(f);
    }
    if (g_event)
        g_event("gsensor", "motion");
    void (*lock)(int) = (void (*)(int))dlsym(RTLD_DEFAULT, "iot_launcher_moving_lock");
    if (lock)
        lock(1);

    const char *slot = strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
    char name[256], code[32] = "0";
    snprintf(name, sizeof name, "exit.%s", slot);
    if (!read_code(root, name, code, sizeof code))
        read_code(root, "exit", code, sizeof code);
    char next[128];
    snprintf(name, sizeof name, "switch.%s", slot);
    if (read_code(root, name, next, sizeof next)) {
        char ini[1024];
        snprintf(ini, sizeof ini, "%s/iot/conf/libiot.ini", root);
        FILE *w = fopen(ini, "w");
        if (w) {
            fputs(next, w);
            fclose(w);
        }
    }
    if (strncmp(code, "hang", 4) == 0)
        for (;;)
            pause();
    if (strncmp(code, "segv", 4) == 0) {
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    }
    fflush(NULL);
    _exit(atoi(code));
}
