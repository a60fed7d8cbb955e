/* The block console, each case in a forked child whose standard output is a pipe: nothing is
 * lost however the process ends, lines come out whole and in order, and output reads live. */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/host/os/iot_console.h"
#include "platform/host/os/iot_os.h"
#include "support/child_process.h"
#include "support/sandbox.h"

namespace {

/* Prints n numbered lines the ways the box prints them (printf, fwrite, puts, fflush). */
void print_lines(int n) {
    for (int i = 0; i < n; ++i) {
        // The three branches cover different stdio calls and line ends: printf writes \r\n, the
        // other two a bare \n. The fwrite length is 5 for "line ", 1 for the newline, plus the
        // digits: i = 10 gives 6 + 2 = 8 bytes.
        if (i % 3 == 0)
            printf("%d/%s -- line %d\r\n", __LINE__, __func__, i);
        else if (i % 3 == 1)
            fwrite(("line " + std::to_string(i) + "\n").c_str(), 1, 6 + std::to_string(i).size(), stdout);
        else
            puts(("line " + std::to_string(i)).c_str());
        fflush(stdout);
    }
}

// Each search starts at the previous hit, so a line that came out too early counts as missing. A
// failed ASSERT leaves only this helper; the calling test goes on.
void expect_lines_in_order(const std::string &out, int n) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        size_t p = out.find("line " + std::to_string(i) + "\n", at);
        if (p == std::string::npos)
            p = out.find("line " + std::to_string(i) + "\r\n", at);
        ASSERT_NE(p, std::string::npos) << "line " << i << " of " << n << " missing or out of order";
        at = p;
    }
}

TEST(Console, NothingIsLostHoweverTheProcessEnds) {
    iot_test::SandboxRoot root;
    struct Case {
        const char *how;
        int status;
        void (*end)();
    } cases[] = {
        {"exit", 3, [] { exit(3); }},
        {"reboot", IOT_EXIT_REBOOT, [] { iot_platform_reboot(); }},
        {"power-off", IOT_EXIT_POWEROFF, [] { iot_platform_poweroff(); }},
        {"flush, then _exit", 0, [] {
             // _exit flushes no stdio buffers and runs no exit handlers, so this flush has to
             // bring out all 50 lines.
             iot_console_flush();
             _exit(0);
         }},
    };
    for (const Case &c : cases) {
        // Statuses 99 (the console was not set up) and 98 (the ending returned) differ from the
        // expected 3 and 0, so a failure shows which step went wrong.
        iot_test::ChildProcess child([&c] {
            if (iot_console_blocks() != 0)
                return 99;
            print_lines(50);
            c.end();
            return 98;
        });
        int status = child.wait();
        // WEXITSTATUS means something only after a normal exit, so a child killed by a signal
        // stops the test here.
        ASSERT_TRUE(WIFEXITED(status)) << c.how << ": " << child.output();
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.how;
        expect_lines_in_order(child.output(), 50);
    }
}

TEST(Console, ALargeBurstComesOutWholeAndInOrder) {
    iot_test::ChildProcess child([] {
        iot_console_blocks();
        print_lines(8000); /* some 80 KB, several times the block */
        exit(0);
        return 1;
    });
    ASSERT_EQ(child.wait(), 0) << child.output().substr(0, 200);
    expect_lines_in_order(child.output(), 8000);
}

TEST(Console, LinesOfConcurrentThreadsStayWhole) {
    iot_test::ChildProcess child([] {
        iot_console_blocks();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 500; ++i)
                    printf("thread %d says %04d and nothing else\n", t, i);
            });
        // Without the joins, exit could end the process while threads still print, and the count
        // of 4 * 500 = 2000 lines would fall short.
        for (std::thread &th : threads)
            th.join();
        exit(0);
        return 1;
    });
    ASSERT_EQ(child.wait(), 0);
    const std::string &out = child.output();
    int lines = 0;
    for (size_t p = 0, nl; (nl = out.find('\n', p)) != std::string::npos; p = nl + 1, ++lines) {
        std::string line = out.substr(p, nl - p);
        // 7 for "thread ", 1 digit, 6 for " says ", 4 digits and 17 for " and nothing else" make
        // 35. Two lines run together would be longer, a split one shorter.
        ASSERT_EQ(line.size(), 35u) << "a line was cut: " << line;
        ASSERT_EQ(line.rfind("thread ", 0), 0u) << line;
    }
    EXPECT_EQ(lines, 2000);
}

TEST(Console, OutputReadsLiveWhileTheProcessRuns) {
    iot_test::ChildProcess child([] {
        iot_console_blocks();
        printf("first burst\n");
        // pause returns after a handled signal, hence the loop.
        for (;;) {
            pause(); /* nothing prints any more; the burst must still come out */
        }
        return 0;
    });
    EXPECT_TRUE(child.wait_for_output("first burst\n")) << child.output();
    // The child never ends by itself. The kill comes after the output check, so no flush at exit
    // can have helped.
    child.kill(SIGKILL);
    child.wait();
}

} // namespace
