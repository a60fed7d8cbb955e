/*
 * The simulated modem's AT port: a pseudo-terminal whose slave is linked at <root>/dev/smd7.
 * One reader thread collects command lines (ending in CR or LF) from the master, echoes them
 * as a real modem does (or not, or in the same write as the answer: the "echo" switch) and
 * writes the interpreter's answer. The slave stays open here so the port survives the box
 * opening and closing it per command; stale answers are flushed before each new one.
 */
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "sim/modem/modem.h"
#include "sim/world/pty_port.h"

namespace sim {

class AtPort {
public:
    explicit AtPort(Modem &modem) : modem_(modem) {}
    ~AtPort() { stop(); }
    /* Creates the pty linked at <root>/dev/smd7 and starts the reader. */
    bool start(const std::string &root);
    void stop();

private:
    void run();
    void reply(const std::string &cmd);
    void write_text(const std::string &text);

    Modem &modem_;
    PtyPort port_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

} // namespace sim
