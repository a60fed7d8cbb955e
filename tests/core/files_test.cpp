/* Generic file functions and the atomic whole-file writer. */
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "core/files.h"
#include "full_disk.h"
#include "support/child_process.h"
#include "support/sandbox.h"

namespace {

/* Names in a directory that look like leftover temporary files. */
int temp_files(const std::string &dir) {
    // A directory that cannot be opened counts as 0, so a 0 proves the absence of leftovers only
    // where the directory exists.
    int n = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            n += std::string(e->d_name).find(".tmp") != std::string::npos;
        closedir(d);
    }
    return n;
}

TEST(AtomicWrite, ReplacesWholeFilesAndKeepsTheirMode) {
    iot_test::SandboxRoot root;
    EXPECT_EQ(iot_write_file_atomic("/iot/conf/a.bin", "abc", 3), 1);
    EXPECT_EQ(root.read("/iot/conf/a.bin"), "abc");
    // A mode other than the usual default makes the check below meaningful: the second write has
    // to carry 0600 over to the new content.
    chmod(root("/iot/conf/a.bin").c_str(), 0600);
    EXPECT_EQ(iot_write_file_atomic("/iot/conf/a.bin", "x", 1), 1);
    EXPECT_EQ(root.read("/iot/conf/a.bin"), "x");
    struct stat st;
    ASSERT_EQ(stat(root("/iot/conf/a.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Null data is accepted with length 0 and empties the file, while a null path or a missing
    // parent directory gives 0.
    EXPECT_EQ(iot_write_file_atomic("/iot/conf/a.bin", nullptr, 0), 1);
    EXPECT_EQ(root.read("/iot/conf/a.bin"), "");
    EXPECT_EQ(iot_write_file_atomic("/iot/nodir/a.bin", "x", 1), 0);
    EXPECT_EQ(iot_write_file_atomic(nullptr, "x", 1), 0);
    EXPECT_EQ(temp_files(root("/iot/conf")), 0);
}

TEST(AtomicWrite, FailedWritesLeaveTheOldFile) {
    iot_test::SandboxRoot root;
    // Mounting hides what the directory held before, so the old led.tag has to be written after
    // this and before the space runs out.
    store_test::FullDisk disk(root("/iot/conf"));
    ASSERT_TRUE(disk.ok()) << "cannot mount a tmpfs here";
    ASSERT_EQ(rewrite_buf2file("/iot/conf/led.tag", "1"), 1);
    disk.fill();
    // Captureless lambdas convert to plain function pointers, which lets functions with different
    // parameters share one table.
    struct Case { const char *name; int (*write)(); } cases[] = {
        {"iot_write_file_atomic", [] { return iot_write_file_atomic("/iot/conf/led.tag", "0", 1); }},
        {"rewrite_buf2file", [] { return rewrite_buf2file("/iot/conf/led.tag", "0"); }},
        {"write_buf2file", [] { return write_buf2file("/iot/conf/led.tag", "0", 1); }},
        {"set_file_buf", [] { return set_file_buf("/iot/conf/led.tag", "%d", 0); }},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.write(), 0) << c.name;
        // Reading "1" rules out a writer that truncates the target first: that would leave an
        // empty file once the disk is full.
        EXPECT_EQ(root.read("/iot/conf/led.tag"), "1") << c.name;
        EXPECT_EQ(temp_files(root("/iot/conf")), 0) << c.name;
    }
    disk.make_room();
    EXPECT_EQ(set_file_buf("/iot/conf/led.tag", "%d", 0), 1);
    EXPECT_EQ(root.read("/iot/conf/led.tag"), "0");
}

/* A file of one repeated character: whole when read back, whatever wrote it. */
std::string block(char c) { return std::string(4096, c); }
// The size test comes first, so an empty string ends here without s[0] being looked at. A block
// mixed from two writes fails, since some byte differs from the first.
bool is_whole_block(const std::string &s) {
    return s.size() == 4096 && s.find_first_not_of(s[0]) == std::string::npos;
}

TEST(AtomicWrite, WritesKilledMidwayLeaveOneTemporaryFileAtMost) {
    iot_test::SandboxRoot root;
    ASSERT_EQ(iot_write_file_atomic("/iot/conf/a.bin", block('a').data(), 4096), 1);
    for (int kill = 0; kill < 20; ++kill) {
        iot_test::ChildProcess writer([] {
            for (char c = 'b';; c = c == 'z' ? 'b' : char(c + 1)) {
                iot_write_file_atomic("/iot/conf/a.bin", block(c).data(), 4096);
                printf("w\n");
                // Stdout that is not a terminal is buffered, and the parent waits for this line
                // before it kills.
                fflush(stdout);
            }
            return 0;
        });
        ASSERT_TRUE(writer.wait_for_output("w"));
        // The writer has finished at least one write and is looping on, so the kill falls at an
        // arbitrary point of its later work.
        writer.kill(SIGKILL);
        writer.wait();
    }
    // Twenty kills may leave one leftover between them; a new temporary name per write could pile
    // up several.
    EXPECT_LE(temp_files(root("/iot/conf")), 1);
    EXPECT_TRUE(is_whole_block(root.read("/iot/conf/a.bin")));
    ASSERT_EQ(iot_write_file_atomic("/iot/conf/a.bin", "x", 1), 1);
    EXPECT_EQ(temp_files(root("/iot/conf")), 0) << "the next write takes the leftover";
}

TEST(AtomicWrite, ConcurrentWritersOfOneFileEachReplaceItWhole) {
    iot_test::SandboxRoot root;
    std::vector<std::thread> writers;
    std::vector<int> failed(4, 0);
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([w, &failed] {
            for (int i = 0; i < 20; ++i)
                failed[w] += !iot_write_file_atomic("/iot/conf/a.bin", block(char('a' + w)).data(), 4096);
        });
    for (std::thread &t : writers)
        t.join();
    EXPECT_EQ(failed, std::vector<int>(4, 0));
    EXPECT_TRUE(is_whole_block(root.read("/iot/conf/a.bin")));
    EXPECT_EQ(temp_files(root("/iot/conf")), 0);
}

TEST(FileFunctions, WriteAndRead) {
    iot_test::SandboxRoot root;
    EXPECT_EQ(rewrite_buf2file("/iot/conf/t.txt", "hello"), 1);
    // The data starts with a zero byte, so the length has to be passed, here and for the expected
    // string; strlen would give 0.
    EXPECT_EQ(write_buf2file("/iot/conf/b.bin", "\0\1\2", 3), 1);
    EXPECT_EQ(root.read("/iot/conf/b.bin"), std::string("\0\1\2", 3));
    EXPECT_EQ(set_file_buf("/iot/conf/f.txt", "%s=%d", "n", 5), 1);
    EXPECT_EQ(root.read("/iot/conf/f.txt"), "n=5");
    char buf[16];
    EXPECT_EQ(read_file2buf("/iot/conf/t.txt", buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // A buffer size of 3 cuts the five bytes of hello to 3, and the result reports the cut length.
    EXPECT_EQ(get_file_buf("/iot/conf/t.txt", buf, 3), 3);
    EXPECT_EQ(read_file2buf("/iot/conf/none", buf, sizeof buf), 0);
    EXPECT_EQ(rewrite_buf2file(nullptr, "x"), 0);
    EXPECT_EQ(rewrite_buf2file("/iot/conf/t.txt", nullptr), 0);
    EXPECT_EQ(write_buf2file("/iot/conf/t.txt", nullptr, 1), 0);
    EXPECT_EQ(set_file_buf("/iot/missing/dir", "x"), 0);
}

TEST(FileFunctions, ExistenceEmptinessRemovalAndSize) {
    iot_test::SandboxRoot root;
    root.write("/iot/conf/full", "a");
    root.write("/iot/conf/erased", "\xff\x01");
    root.write("/iot/conf/empty", "");
    // For check_file_empty, 1 means the file has content, 0 that it is empty or holds the bytes of
    // erased, whose first is 0xff, and -1 that it is missing. A null path gives 0, not -1.
    struct Case { const char *path; int exist, empty; } cases[] = {
        {"/iot/conf/full", 1, 1}, {"/iot/conf/erased", 1, 0}, {"/iot/conf/empty", 1, 0},
        {"/iot/conf/none", 0, -1}, {nullptr, 0, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(check_file_exist(c.path), c.exist) << (c.path ? c.path : "null");
        EXPECT_EQ(check_file_empty(c.path), c.empty) << (c.path ? c.path : "null");
    }

    // One line is expected from two calls, so the missing file must print nothing. The size is the
    // two bytes of erased.
    testing::internal::CaptureStdout();
    EXPECT_EQ(get_filesize("/iot/conf/erased"), 2);
    EXPECT_EQ(get_filesize("/iot/conf/none"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " fs_size=2\r\n");

    testing::internal::CaptureStdout();
    EXPECT_EQ(remove_file("/iot/conf/full"), 1);
    EXPECT_EQ(system_remove_file("/iot/conf/erased"), 1);
    EXPECT_EQ(remove_file("/iot/conf/full"), 0);
    root.write("/iot/conf/dir/inner", "x");
    EXPECT_EQ(system_remove_file("/iot/conf/dir"), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(root.exists("/iot/conf/full"));
    EXPECT_NE(out.find("/remove_file:/iot/conf/full does not exist!\n"), std::string::npos) << out;
    EXPECT_NE(out.find("/system_remove_file:/iot/conf/dir delete failed!\n"), std::string::npos) << out;
}

} // namespace
