/*
 * The in-process simulated bike the bike-bus benchmarks talk to: a sandbox root under /tmp
 * (removed when the benchmark ends), the bike peer on its pseudo-terminal with the display's
 * status broadcasts out of the way, and the box's GD32 link open with its poller stopped, so
 * only the benchmark's own requests cross the wire.
 */
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "box/device_table.h"
#include "links/gd32_table.h"
#include "links/link_api.h"
#include "sim/bike/bike_sim.h"
#include "sim/world/world.h"

namespace bench {

inline std::string &bench_bike_root() {
    static std::string root;
    return root;
}

inline void remove_bench_bike_root() {
    std::error_code ec;
    if (!bench_bike_root().empty())
        std::filesystem::remove_all(bench_bike_root(), ec);
}

/* The bike, started on first use; null when it cannot start. */
inline sim::BikeSim *bench_bike() {
    static sim::BikeSim *bike = [] {
        char tmpl[] = "/tmp/iot-bench-bike-XXXXXX";
        const char *root = mkdtemp(tmpl);
        if (!root)
            return static_cast<sim::BikeSim *>(nullptr);
        bench_bike_root() = root;
        std::atexit(remove_bench_bike_root);
        setenv("IOT_ROOT", root, 1);
        sim::World::create_tree(root);
        auto *b = new sim::BikeSim;
        if (!b->start(root))
            return static_cast<sim::BikeSim *>(nullptr);
        b->control_line("set display.period_ms 600000"); /* no broadcasts in the way */
        dev_opencpu_register(&dev_opencpu);
        dev_GD32_recv_register(dev_GD32_recv_handler);
        init_lock_usart();
        com_uart_read_thread_destroy();
        return b;
    }();
    return bike;
}

} // namespace bench
