/* AT port of the simulated modem (see at_port.h). */
#include "sim/modem/at_port.h"

#include <chrono>

namespace sim {

// Assembles command lines from the bytes of a pseudo-terminal and answers each one before taking
// the next. The port is opened before the reader thread exists; stopping clears the flag, wakes
// the blocked read, joins, and only then closes, so the reader never uses a closed port.
bool AtPort::start(const std::string &root) {
    if (!port_.open(root, "/dev/smd7"))
        return false;
    running_ = true;
    thread_ = std::thread(&AtPort::run, this);
    return true;
}

void AtPort::stop() {
    // The exchange lets one caller through, so the destructor's stop after an explicit one does
    // nothing.
    if (!running_.exchange(false))
        return;
    port_.wake();
    if (thread_.joinable())
        thread_.join();
    port_.close();
}

void AtPort::write_text(const std::string &text) {
    port_.write(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

void AtPort::reply(const std::string &cmd) {
    std::string echo_mode;
    {
        std::lock_guard<std::mutex> lk(modem_.mu);
        echo_mode = modem_.s.echo;
    }
    std::string answer = modem_.at(cmd);
    if (answer.empty())
        return; /* silent modem */
    port_.drop_unread_by_box(); /* answers nobody read belong to earlier commands */
    if (echo_mode == "joined") {
        write_text(cmd + "\r" + answer);
        return;
    }
    if (echo_mode == "on") {
        write_text(cmd + "\r");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    write_text(answer);
}

void AtPort::run() {
    std::string pending;
    while (running_) {
        uint8_t buf[512];
        int n = port_.read(buf, sizeof(buf), -1);  // until the box writes or the stop
        if (n < 0)
            break;
        for (int i = 0; i < n; ++i) {
            char c = char(buf[i]);
            if (c == '\r' || c == '\n') {
                // CR LF yields one reply, because the LF finds pending empty.
                if (!pending.empty())
                    reply(pending);
                // Bytes beyond 1024 are dropped, and the shortened line is still answered.
                pending.clear();
            } else if (pending.size() < 1024) {
                pending += c;
            }
        }
    }
}

} // namespace sim
