#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "core/thread.h"

namespace {

std::string comm_of_this_thread() {
    std::ifstream f("/proc/self/task/" + std::to_string(syscall(SYS_gettid)) + "/comm");
    std::string name;
    std::getline(f, name);
    return name;
}

/* ps -L, top -H and the idle benchmark tell the box's threads apart by these names. */
TEST(ThreadName, ShownForTheCallingThreadAndCutToFifteenCharacters) {
    std::string shorter, longer;
    std::thread([&] {
        Thread_set_name("GD32 handler");
        shorter = comm_of_this_thread();
        Thread_set_name("factory dispatcher");
        longer = comm_of_this_thread();
        Thread_set_name(nullptr);
        EXPECT_EQ(comm_of_this_thread(), longer);
    }).join();
    EXPECT_EQ(shorter, "GD32 handler");
    EXPECT_EQ(longer, "factory dispatc");
}

} // namespace
