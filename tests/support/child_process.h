/*
 * A forked child running a function of the test, with its standard output and error captured
 * through one pipe. Used for what ends or changes the process: exits, signals, idle loops.
 */
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace iot_test {

class ChildProcess {
public:
    /* Forks; the child runs fn and exits with its result. */
    explicit ChildProcess(const std::function<int()> &fn);
    ~ChildProcess();

    /* Reads output until it contains `text` `times` times or the time-out passes. */
    bool wait_for_output(const std::string &text, int times = 1, int timeout_ms = 20000);
    /* Reads the rest of the output and waits for the end; returns the wait status. */
    int wait(int timeout_ms = 20000);
    void kill(int sig);
    const std::string &output() const { return out_; }
    pid_t pid() const { return pid_; }

private:
    bool read_some(int timeout_ms);
    pid_t pid_ = -1;
    int fd_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::string out_;
};

/* Number of non-overlapping occurrences of needle in hay. */
int count_of(const std::string &hay, const std::string &needle);

} // namespace iot_test
