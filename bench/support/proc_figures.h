/*
 * What a process costs, read from /proc: context switches of all its threads, CPU time,
 * resident and anonymous memory, threads and descriptors. Two snapshots give the rates.
 */
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

struct ProcFigures {
    bool ok = false;
    double seconds = 0;           /* monotonic time of the snapshot */
    long context_switches = 0;    /* voluntary + involuntary, summed over the threads */
    double cpu_s = 0;             /* time on the CPU: the threads' schedstat sum, else user + system ticks */
    unsigned long long run_ns = 0;
    bool have_schedstat = false;
    long rss_kib = 0;
    long anon_kib = 0;
    int threads = 0;
    int descriptors = 0;
};

ProcFigures proc_figures(pid_t pid);

struct ThreadSwitches {
    int tid = 0;
    std::string name;
    long context_switches = 0;
    unsigned long long run_ns = 0; /* time on the CPU (schedstat) */
};
/* Context switches and CPU time per thread, to see which ones wake and what they cost. */
std::vector<ThreadSwitches> thread_switches(pid_t pid);
/* The first child of a process (the box is the launcher's child). 0 when none. */
pid_t first_child(pid_t parent);

} // namespace bench
