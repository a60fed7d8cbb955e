/* Signal set-up and the crash log, each in a forked child (they change the whole process). */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "core/entry.h"
#include "core/log.h"
#include "support/child_process.h"
#include "platform/host/os/iot_console.h"
#include "platform/host/os/iot_os.h"
#include "support/sandbox.h"

namespace {

/* Total bytes of the hour files below /iot/log/<day>/ (the day of the test). */
long log_bytes(const iot_test::SandboxRoot &root) {
    // The day folder comes back as a path inside the sandbox: root(day) turns it into the host
    // path for opendir, while root.read takes it as it is.
    char day[32];
    iot_get_day_dir(day, 0);
    std::string dir = root(day);
    long total = 0;
    // A day folder that cannot be opened counts as zero bytes, so a first measurement before any
    // log file exists still works.
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                total += (long)root.read(std::string(day) + "/" + e->d_name).size();
        closedir(d);
    }
    return total;
}

// The child returns a different code for each failed step (10 to 13) and 0 when all hold, so the
// exit status seen by the parent names the step. mlog itself answers 1 while logging is on and 0
// once it is off.
TEST(Signals, Usr2SwitchesBothLogFamiliesOffUsr1ChangesNothingTermIsIgnored) {
    iot_test::SandboxRoot root;
    iot_test::ChildProcess child([&root] {
        mLogInit(2, IOT_LOG_FILE);
        iot_log_init(2, IOT_LOG_FILE);
        init_platform_sig();
        if (mlog(0, "before\n") != 1)
            return 10;
        long before = log_bytes(root);
        raise(SIGUSR1);
        // The return value alone does not prove a write, so the files must have grown as well.
        if (mlog(0, "after usr1\n") != 1 || log_bytes(root) <= before)
            return 11;
        // By default each of these three signals ends the process. Reaching the next step is the
        // check, and a killed child fails WIFEXITED in the parent.
        raise(SIGTERM);
        raise(SIGPIPE);
        raise(SIGQUIT);
        raise(SIGUSR2);
        // Measured after SIGUSR2, so bytes written up to then do not count; from here on neither
        // log call may add any. For zenta_log the size is the only evidence.
        long stopped = log_bytes(root);
        if (mlog(0, "after usr2\n") != 0)
            return 12;
        zenta_log(0, "sdk after usr2\n");
        if (log_bytes(root) != stopped)
            return 13;
        return 0;
    });
    int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status)) << child.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << child.output();
    std::string usr1 = "sig_num:" + std::to_string(SIGUSR1) + "\n";
    std::string usr2 = "sig_num:" + std::to_string(SIGUSR2) + "\n";
    EXPECT_NE(child.output().find("SignalUser_Handle " + usr1), std::string::npos) << child.output();
    EXPECT_NE(child.output().find("SignalUser_Handle " + usr2), std::string::npos) << child.output();
}

TEST(CrashLog, SegfaultWritesTheRecordAndExitsOne) {
    iot_test::SandboxRoot root;
    // An existing record lets the test tell appending from truncating.
    root.write("/iot/log/iot_seg.txt", "older record\n");
    time_t before = time(nullptr);
    iot_test::ChildProcess child([] {
        setup_sigsegv();
        raise(SIGSEGV);
        // Reached only if raise() returns; 7 keeps that case apart from the handler's exit status
        // of 1.
        return 7;
    });
    int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status)) << child.output();
    EXPECT_EQ(WEXITSTATUS(status), 1);

    std::string log = root.read("/iot/log/iot_seg.txt");
    ASSERT_EQ(log.rfind("older record\n", 0), 0u) << "appended, not replaced";
    const std::string head = "\n--- RB203.480K.v1.2.2.1.2023.11.21 ---\n";
    size_t h = log.find(head);
    ASSERT_NE(h, std::string::npos) << log;
    /* "<ctime text> --- <epoch> \n": the ctime text is that of the epoch printed. */
    size_t sep = log.find(" --- ", h + head.size());
    ASSERT_NE(sep, std::string::npos) << log;
    std::string ctime_text = log.substr(h + head.size(), sep - h - head.size());
    // Skips the five characters of " --- "; atoll stops at the blank behind the digits.
    long long epoch = atoll(log.c_str() + sep + 5);
    EXPECT_GE(epoch, (long long)before);
    EXPECT_LE(epoch, (long long)time(nullptr));
    time_t t = (time_t)epoch;
    // ctime() ends its text with a newline, and the slice keeps the one in the log, so the two
    // compare whole.
    EXPECT_EQ(ctime_text, std::string(ctime(&t))) << log;
    size_t entry = log.find(" \n--- sigsegv_handler ---entry---\n", sep);
    size_t end = log.find("--- sigsegv_handler ---end---\n", entry);
    // Both marks must be found before the slice below, because arithmetic on npos would wrap
    // round.
    ASSERT_NE(entry, std::string::npos) << log;
    ASSERT_NE(end, std::string::npos) << log;
    // 34 is the length of the entry mark, counting its leading blank and both newlines.
    std::string frames = log.substr(entry + 34, end - entry - 34);
    int lines = iot_test::count_of(frames, "\n");
    EXPECT_GE(lines, 2) << frames;
    EXPECT_LE(lines, 20) << frames;
    EXPECT_NE(frames.find("libIotSvr.so"), std::string::npos) << "symbolised frames:\n" << frames;
}

TEST(CrashLog, WhatTheBlockConsoleHoldsComesOutBeforeTheRecord) {
    iot_test::SandboxRoot root;
    iot_test::ChildProcess child([] {
        iot_console_blocks();
        setup_sigsegv();
        for (int i = 0; i < 30; ++i)
            printf("%d/%s -- console line %d\r\n", __LINE__, __func__, i);
        raise(SIGSEGV);
        return 7;
    });
    int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status)) << child.output();
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(child.output().find("console line 29\r\n"), std::string::npos) << child.output();
    EXPECT_NE(root.read("/iot/log/iot_seg.txt").find("--- sigsegv_handler ---end---"), std::string::npos);
}

// Covers the epoch itself, leap days in 2000 and 2024, and the last second of 2099 in UTC, which
// needs more than 31 bits. All children append to one file, which is read once at the end.
TEST(CrashLog, CtimeTextWithoutStdioMatchesTheLibrary) {
    /* The handler formats the header itself; check the formatter over dates that matter. */
    const time_t cases[] = {0, 951782400 /* 2000-02-29 */, 1616223268, 1703030400, 4102444799, 1709164800};
    iot_test::SandboxRoot root;
    for (time_t t : cases) {
        iot_test::ChildProcess child([t] {
            struct timeval tv{t, 0};
            iot_settimeofday(&tv); /* sandbox clock only */
            setup_sigsegv();
            raise(SIGSEGV);
            return 7;
        });
        // Waiting here keeps the records from interleaving. The status is not looked at: a child
        // that wrote nothing shows up as a missing date below.
        child.wait();
    }
    std::string log = root.read("/iot/log/iot_seg.txt");
    for (time_t t : cases) {
        std::string want = std::string(ctime(&t));
        want.pop_back();
        EXPECT_NE(log.find("---\n" + want + "\n --- "), std::string::npos) << want << "\n" << log;
    }
}

} // namespace
