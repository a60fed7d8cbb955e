/* Process figures from /proc (see proc_figures.h). */
#include "proc_figures.h"

#include <dirent.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace bench {
namespace {

// Matches the key only at the start of a line, so voluntary_ctxt_switches does not pick up the
// nonvoluntary line. stol skips the leading blanks and stops at the unit: "VmRSS:   1234 kB" gives
// 1234. A missing file or field gives -1.
long status_field(const std::string &path, const char *name) {
    std::ifstream f(path);
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

// Skips names that begin with a dot, which drops "." and ".."; a directory that cannot be opened
// counts as 0.
int entries(const std::string &dir) {
    int n = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

} // namespace

ProcFigures proc_figures(pid_t pid) {
    ProcFigures p;
    const std::string base = "/proc/" + std::to_string(pid);
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    p.seconds = double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    std::ifstream sf(base + "/stat");
    std::string stat((std::istreambuf_iterator<char>(sf)), std::istreambuf_iterator<char>());
    size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return p;
    std::istringstream in(stat.substr(close_paren + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    p.cpu_s = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    p.rss_kib = status_field(base + "/status", "VmRSS");
    p.anon_kib = status_field(base + "/status", "RssAnon");
    p.threads = int(status_field(base + "/status", "Threads"));
    p.descriptors = entries(base + "/fd");
    if (DIR *d = opendir((base + "/task").c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string st = base + "/task/" + e->d_name + "/status";
            p.context_switches += status_field(st, "voluntary_ctxt_switches") + status_field(st, "nonvoluntary_ctxt_switches");
            /* schedstat: nanoseconds on the CPU, first field. */
            std::ifstream ss(base + "/task/" + e->d_name + "/schedstat");
            unsigned long long run_ns = 0;
            if (ss >> run_ns) {
                p.run_ns += run_ns;
                p.have_schedstat = true;
            }
        }
        closedir(d);
    }
    /* The threads' own run time, to the nanosecond, where the kernel keeps it; else the
     * process's ticks (threads that ended count there, but only in 10 ms steps). */
    if (p.have_schedstat)
        p.cpu_s = double(p.run_ns) * 1e-9;
    p.ok = p.rss_kib >= 0 && p.threads > 0;
    return p;
}

std::vector<ThreadSwitches> thread_switches(pid_t pid) {
    std::vector<ThreadSwitches> out;
    const std::string base = "/proc/" + std::to_string(pid) + "/task/";
    if (DIR *d = opendir(base.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            ThreadSwitches t;
            t.tid = atoi(e->d_name);
            std::ifstream comm(base + e->d_name + "/comm");
            std::getline(comm, t.name);
            const std::string st = base + e->d_name + "/status";
            t.context_switches = status_field(st, "voluntary_ctxt_switches") + status_field(st, "nonvoluntary_ctxt_switches");
            std::ifstream ss(base + e->d_name + "/schedstat");
            ss >> t.run_ns;
            out.push_back(t);
        }
        closedir(d);
    }
    return out;
}

pid_t first_child(pid_t parent) {
    // The kernel lists children per thread, so this sees those started by the parent's main
    // thread. An empty or unreadable list leaves child at 0.
    std::ifstream f("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = 0;
    f >> child;
    return child;
}

} // namespace bench
