/*
 * iot-launcher as a process in a sandbox root, loading a stand-in library (fake/) or the real
 * one: slot choice, restarts after every kind of end, the crash-loop fallback, the refusal
 * without a root, and a real boot's first lines.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/child_process.h"
#include "support/sandbox.h"
#include "support/programs.h"

namespace {

using iot_test::ChildProcess;
using iot_test::SandboxRoot;

const std::string kMain = "/iot/lib/libIotSvr.so";
const std::string kEx = "/iot/lib/libIotSvrEx.so";

void install(const SandboxRoot &root, const char *lib, const std::string &slot) {
    std::filesystem::copy_file(lib, root(slot), std::filesystem::copy_options::overwrite_existing);
}

/* Both slots hold the stand-in; libiot.ini names `named` and each slot ends with its code. */
void two_slots(const SandboxRoot &root, const char *named, const char *main_exit, const char *ex_exit) {
    install(root, FAKE_IOTSVR, kMain);
    install(root, FAKE_IOTSVR, kEx);
    root.write("/iot/conf/libiot.ini", named);
    root.write("/exit.libIotSvr.so", main_exit);
    root.write("/exit.libIotSvrEx.so", ex_exit);
}

/* Runs the launcher in root with args; the child process's result. */
ChildProcess launch(const SandboxRoot &root, std::vector<std::string> args, bool with_root = true) {
    std::string dir = root.path();
    return ChildProcess([dir, args, with_root] {
        if (with_root)
            setenv("IOT_ROOT", dir.c_str(), 1);
        else
            unsetenv("IOT_ROOT");
        std::vector<char *> argv{const_cast<char *>(IOT_LAUNCHER)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        iot_test::exec_program(IOT_LAUNCHER, argv.data());
        return 127;
    });
}

/* The slot paths in <root>/starts.log, one per start, after checking each loaded the mapped
 * file of its slot. */
std::vector<std::string> starts(const SandboxRoot &root) {
    std::vector<std::string> out;
    std::string log = root.read("/starts.log");
    for (size_t p = 0, nl; (nl = log.find('\n', p)) != std::string::npos; p = nl + 1) {
        std::string line = log.substr(p, nl - p);
        size_t sp = line.find(' ');
        std::string path = line.substr(0, sp);
        EXPECT_EQ(line.substr(sp + 1), root(path)) << "the launcher loads the slot's file below the root";
        out.push_back(path);
    }
    return out;
}

TEST(Launcher, PicksTheSlotLibiotIniNamesAndExitsWithItsStatusOnce) {
    struct Case {
        const char *ini; /* nullptr: no file */
        std::string slot;
    } cases[] = {
        {nullptr, kMain},
        {"/iot/lib/libIotSvrEx.so", kEx},
        {"/iot/lib/libIotSvrEx.so\r\n", kEx},
        {"/iot/lib/libIotSvr.so", kMain},
        {"/somewhere/else.so", kMain},
    };
    for (const Case &c : cases) {
        SandboxRoot root;
        two_slots(root, c.ini ? c.ini : "", "5", "5");
        if (!c.ini)
            std::filesystem::remove(root("/iot/conf/libiot.ini"));
        ChildProcess p = launch(root, {"--once"});
        int status = p.wait();
        ASSERT_TRUE(WIFEXITED(status)) << p.output();
        EXPECT_EQ(WEXITSTATUS(status), 5) << p.output();
        EXPECT_EQ(starts(root), std::vector<std::string>{c.slot}) << (c.ini ? c.ini : "(none)");
        EXPECT_NE(p.output().find("event gsensor: motion"), std::string::npos) << p.output();
        EXPECT_NE(p.output().find("moving-lock notification (1)"), std::string::npos) << p.output();
    }
}

TEST(Launcher, StartsTheLibraryAgainAfterEveryKindOfEnd) {
    struct Case {
        const char *code;
        const char *logged;
    } cases[] = {
        {"0", "restart (status 0)"},
        {"1", "crash (status 1)"},
        {"80", "reboot (status 80)"},
        {"81", "power-off (status 81)"},
        {"segv", "killed by signal 11"},
    };
    for (const Case &c : cases) {
        SandboxRoot root;
        install(root, FAKE_IOTSVR, kMain);
        root.write("/exit", c.code);
        ChildProcess p = launch(root, {"--max-restarts", "2", "--backoff-ms", "0"});
        int status = p.wait();
        ASSERT_TRUE(WIFEXITED(status)) << p.output();
        EXPECT_EQ(WEXITSTATUS(status), 0) << p.output();
        EXPECT_EQ(starts(root), (std::vector<std::string>{kMain, kMain, kMain})) << c.code;
        EXPECT_EQ(iot_test::count_of(p.output(), c.logged), 3) << p.output();
    }
}

TEST(Launcher, TakesTheSlotASelfUpdateNamedAtTheNextStart) {
    SandboxRoot root;
    /* The main slot "updates itself": it names the other slot, then reboots. */
    two_slots(root, "/iot/lib/libIotSvr.so", "80", "0");
    root.write("/switch.libIotSvr.so", "/iot/lib/libIotSvrEx.so");
    ChildProcess p = launch(root, {"--max-restarts", "2", "--backoff-ms", "0"});
    p.wait();
    EXPECT_EQ(starts(root), (std::vector<std::string>{kMain, kEx, kEx})) << p.output();
}

TEST(Launcher, NewSlotThatKeepsCrashingFallsBackToTheOther) {
    SandboxRoot root;
    two_slots(root, "/iot/lib/libIotSvrEx.so", "0", "1");
    ChildProcess p = launch(root, {"--max-restarts", "4", "--backoff-ms", "0"});
    int status = p.wait();
    ASSERT_TRUE(WIFEXITED(status)) << p.output();
    EXPECT_EQ(starts(root), (std::vector<std::string>{kEx, kEx, kEx, kMain, kMain})) << p.output();
    EXPECT_EQ(root.read("/iot/conf/libiot.ini"), kMain);
    EXPECT_FALSE(root.exists("/iot/conf/libiot.ini.tmp"));
    EXPECT_NE(p.output().find("died 3 times within a minute of its start: libiot.ini points back at "
                              "/iot/lib/libIotSvr.so"),
              std::string::npos)
        << p.output();
}

/* The record of the proven library belongs to the slot's file: a crashing library later
 * written into the slot that proved itself is rolled back like any new one. */
TEST(Launcher, CrashingLibraryWrittenIntoTheProvenSlotIsRolledBack) {
    SandboxRoot root;
    two_slots(root, "/iot/lib/libIotSvr.so", "5", "0");
    /* a first start records the main slot's library as the proven one */
    ChildProcess first = launch(root, {"--once"});
    first.wait();
    ASSERT_EQ(root.read("/iot/conf/libiot.proven").rfind(kMain + "\n", 0), 0u) << root.read("/iot/conf/libiot.proven");

    /* a new library installed into the main slot as the box installs one: written aside, renamed */
    std::filesystem::copy_file(FAKE_IOTSVR, root(kMain + ".download"));
    std::filesystem::rename(root(kMain + ".download"), root(kMain));
    root.write("/exit.libIotSvr.so", "1");
    ChildProcess p = launch(root, {"--max-restarts", "4", "--backoff-ms", "0"});
    int status = p.wait();
    ASSERT_TRUE(WIFEXITED(status)) << p.output();
    EXPECT_EQ(starts(root), (std::vector<std::string>{kMain, kMain, kMain, kMain, kEx, kEx})) << p.output();
    EXPECT_EQ(root.read("/iot/conf/libiot.ini"), kEx);
    EXPECT_NE(p.output().find("libIotSvr.so died 3 times within a minute of its start: libiot.ini points back at "
                              "/iot/lib/libIotSvrEx.so"),
              std::string::npos)
        << p.output();
}

TEST(Launcher, ProvenSlotIsNeverAbandonedNorAMissingOneChosen) {
    /* The main slot crashing is not a fresh switch: no fallback. */
    SandboxRoot root;
    install(root, FAKE_IOTSVR, kMain);
    root.write("/exit", "1");
    ChildProcess p = launch(root, {"--max-restarts", "4", "--backoff-ms", "0"});
    p.wait();
    EXPECT_EQ(starts(root).size(), 5u);
    EXPECT_FALSE(root.exists("/iot/conf/libiot.ini"));

    /* A crashing new slot whose fallback is missing stays. */
    SandboxRoot root2;
    install(root2, FAKE_IOTSVR, kEx);
    root2.write("/iot/conf/libiot.ini", "/iot/lib/libIotSvrEx.so");
    root2.write("/exit", "1");
    ChildProcess q = launch(root2, {"--max-restarts", "3", "--backoff-ms", "0"});
    q.wait();
    EXPECT_EQ(starts(root2), (std::vector<std::string>{kEx, kEx, kEx, kEx}));
    EXPECT_EQ(root2.read("/iot/conf/libiot.ini"), kEx);
    EXPECT_NE(q.output().find("is missing: keeping it"), std::string::npos) << q.output();
}

TEST(Launcher, RefusesWithoutRootAndRejectsUnknownOptions) {
    SandboxRoot root;
    ChildProcess no_root = launch(root, {}, false);
    int status = no_root.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(no_root.output().find("IOT_ROOT"), std::string::npos) << no_root.output();

    ChildProcess bad = launch(root, {"--frobnicate"});
    status = bad.wait();
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(bad.output().find("usage: iot-launcher"), std::string::npos);

    ChildProcess help = launch(root, {"--help"});
    status = help.wait();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char *opt : {"--once", "--max-restarts", "--backoff-ms", "--log"})
        EXPECT_NE(help.output().find(opt), std::string::npos) << opt;
}

TEST(Launcher, BootsTheRealLibraryAndStopsOnSigterm) {
    SandboxRoot root;
    install(root, IOT_SVR_LIB, kMain);
    std::string log = root("/launcher.log");
    ChildProcess p = launch(root, {"--log", log});
    EXPECT_TRUE(p.wait_for_output("Runing lib:/iot/lib/libIotSvr.so,nt[1]\n")) << p.output();
    EXPECT_TRUE(p.wait_for_output("IoT Version:RB203.480K.v1.2.2.1.2023.11.21\r\nLoad ...\r\n")) << p.output();
    p.kill(SIGTERM);
    int status = p.wait();
    ASSERT_TRUE(WIFEXITED(status)) << p.output();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(root.read("/launcher.log").find("starting /iot/lib/libIotSvr.so"), std::string::npos);
}

} // namespace
