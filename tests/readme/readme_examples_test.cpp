// The README's console examples, typed in order against a booted demo, as a newcomer would:
// every line of the sh blocks under "Driving the demo" and "Walkthroughs" must succeed, and
// where its comment says the line shows "TEXT", its output must hold TEXT. So the README
// cannot drift from what the bench does. At the end the demo is stopped and nothing it or an
// example started may outlive it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

struct Example {
    int readme_line;
    std::string command; /* without its comment and a trailing "&" */
    std::string shows;   /* from the comment: shows "TEXT" */
    bool background;
};

/* Examples left out, each with the reason. */
struct LeftOut {
    const char *prefix, *why;
};
constexpr LeftOut kLeftOut[] = {
    {"scripts/sim bike selfupdate ", "a serial transfer at wire speed takes minutes; update_e2e runs it"},
};

std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

/* The sh blocks of the sections that are typed at a running demo. */
std::vector<Example> readme_examples(const std::string &path, std::vector<std::string> *left_out) {
    std::ifstream in(path);
    std::vector<Example> out;
    std::string line;
    bool in_section = false, in_block = false;
    for (int no = 1; std::getline(in, line); ++no) {
        if (line.rfind("## ", 0) == 0) {
            in_section = line == "## Driving the demo" || line == "## Walkthroughs";
            continue;
        }
        if (!in_section)
            continue;
        if (line.rfind("```", 0) == 0) {
            in_block = !in_block && line == "```sh";
            continue;
        }
        if (!in_block || trim(line).empty())
            continue;
        Example e{no, line, "", false};
        size_t hash = line.find(" #");
        if (hash != std::string::npos) {
            std::string comment = line.substr(hash + 2);
            e.command = line.substr(0, hash);
            size_t at = comment.find("shows \"");
            if (at != std::string::npos) {
                size_t end = comment.find('"', at + 7);
                e.shows = comment.substr(at + 7, end == std::string::npos ? end : end - at - 7);
            }
        }
        e.command = trim(e.command);
        if (!e.command.empty() && e.command.back() == '&') {
            e.background = true;
            e.command = trim(e.command.substr(0, e.command.size() - 1));
        }
        bool skip = false;
        for (const LeftOut &l : kLeftOut)
            if (e.command.rfind(l.prefix, 0) == 0) {
                left_out->push_back("README.md:" + std::to_string(no) + ": " + e.command + " (" + l.why + ")");
                skip = true;
            }
        if (!skip)
            out.push_back(e);
    }
    return out;
}

/* A directory laid out as a checkout (scripts/, tests/) whose build/ holds what the examples
 * write and serve, while the scripts take their programs from this build (BUILD_DIR). */
std::string checkout_view() {
    char tmpl[] = "/tmp/readme-checkout-XXXXXX";
    std::string dir = mkdtemp(tmpl) ? tmpl : "";
    if (dir.empty())
        return "";
    const std::string src = IOT_SOURCE_DIR, build = IOT_BUILD_DIR;
    bool ok = symlink((src + "/scripts").c_str(), (dir + "/scripts").c_str()) == 0 &&
              symlink((src + "/tests").c_str(), (dir + "/tests").c_str()) == 0 &&
              mkdir((dir + "/build").c_str(), 0755) == 0 &&
              symlink((build + "/libIotSvr.so").c_str(), (dir + "/build/libIotSvr.so").c_str()) == 0;
    return ok ? dir : "";
}

/* new_group: the command leads a process group of its own, as a terminal's foreground job. */
std::unique_ptr<iot_test::ChildProcess> run_in(const std::string &dir, const std::string &command, bool new_group = false) {
    return std::make_unique<iot_test::ChildProcess>([dir, command, new_group] {
        if (chdir(dir.c_str()) != 0 || (new_group && setpgid(0, 0) != 0))
            return 127;
        execl("/bin/bash", "bash", "-c", command.c_str(), static_cast<char *>(nullptr));
        return 127;
    });
}

/* Ctrl-C to a demo that is still running, whatever ends the test: a demo left behind would
 * keep its world and box running after the test. */
struct DemoStop {
    iot_test::ChildProcess *demo;
    ~DemoStop() {
        if (demo->pid() > 0 && ::kill(demo->pid(), 0) == 0) {
            ::kill(-demo->pid(), SIGINT);
            demo->wait(30000);
        }
    }
};

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TEST(Readme, Examples) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__) || defined(IOT_README_CROSS)
    GTEST_SKIP() << "checks the README against the demo of a plain native build; the plain stage runs it";
#endif
    std::vector<std::string> left_out;
    std::vector<Example> examples = readme_examples(std::string(IOT_SOURCE_DIR) + "/README.md", &left_out);
    ASSERT_GT(examples.size(), 20u) << "the README's walkthroughs were not found";
    for (const std::string &l : left_out)
        RecordProperty("left_out", l);

    const std::string dir = checkout_view();
    ASSERT_FALSE(dir.empty()) << "cannot lay out a checkout below /tmp";
    const std::string root = dir + "/demo-root";
    setenv("BUILD_DIR", IOT_BUILD_DIR, 1);
    setenv("DEMO_NO_BUILD", "1", 1); // built before the tests; scripts/test holds the tree
    setenv("IOT_DEMO_ROOT", root.c_str(), 1);
    unsetenv("IOT_ROOT");

    auto demo = run_in(dir, "exec scripts/demo " + root, true);
    DemoStop stop_on_any_exit{demo.get()};
    ASSERT_TRUE(demo->wait_for_output("Ctrl-C stops the demo", 1, 120000)) << "the demo did not start:\n" << demo->output();
    {
        auto up = run_in(dir, "scripts/cloud ping");
        ASSERT_EQ(up->wait(90000), 0) << "the demo's box never answered:\n" << up->output() << demo->output();
    }

    std::vector<std::unique_ptr<iot_test::ChildProcess>> background;
    for (const Example &e : examples) {
        SCOPED_TRACE("README.md:" + std::to_string(e.readme_line) + ": " + e.command);
        if (e.background) {
            background.push_back(run_in(dir, e.command));
            continue;
        }
        auto p = run_in(dir, e.command);
        int status = p->wait(180000);
        demo->wait_for_output("\x01", 1, 0); /* keeps the live view's pipe drained */
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ":\n" << p->output();
        if (!e.shows.empty()) {
            EXPECT_NE(p->output().find(e.shows), std::string::npos) << "does not show \"" << e.shows << "\":\n" << p->output();
        }
    }

    // Ctrl-C, to the demo's process group as a terminal sends it: the demo ends, and with it
    // everything it and the examples started, a firmware server included.
    ::kill(-demo->pid(), SIGINT);
    int64_t asked = now_ms();
    demo->wait(30000);
    EXPECT_LT(now_ms() - asked, 30000) << "something the demo started still holds its output";
    for (auto &b : background) {
        int64_t t = now_ms();
        int status = b->wait(15000);
        EXPECT_LT(now_ms() - t, 15000) << "a background example outlived the demo:\n" << b->output();
        EXPECT_TRUE(WIFEXITED(status)) << b->output();
    }
    if (HasFailure()) {
        std::ifstream launcher(root + "/.demo/launcher.log");
        std::stringstream l;
        l << launcher.rdbuf();
        ADD_FAILURE() << "the demo's screen:\n" << demo->output() << "\nlauncher.log:\n" << l.str();
    }
    std::string clean = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(clean.c_str()), 0);
}

} // namespace
