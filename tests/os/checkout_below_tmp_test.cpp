/* A checkout below /tmp: the test process's private /tmp must not cover its own tree. A copy of
 * this test program, started from a tree below the (outer) /tmp, mounts its own /tmp like every
 * test program and must still find its working directory, its files and the build tree, while
 * the rest of the outer /tmp stays out of its sight. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "support/child_process.h"
#include "support/programs.h"

namespace {

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

bool copy_file(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    out.close();
    return in && out && chmod(to.c_str(), 0755) == 0;
}

/* Run only by the copy that CheckoutBelowTmp.ProgramInATreeBelowTmpSeesItsTree starts. */
TEST(CheckoutBelowTmp, DISABLED_SeesItsTreeOnItsPrivateTmp) {
    const char *tree = getenv("IOT_TEST_CHECKOUT_TREE");
    const char *outside = getenv("IOT_TEST_CHECKOUT_OUTSIDE");
    ASSERT_TRUE(tree && outside) << "started without its tree";
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr) << "working directory lost: " << strerror(errno);
    EXPECT_EQ(std::string(cwd), std::string(tree) + "/build");
    EXPECT_EQ(read_file("fixture.txt"), "the tree's own file") << "relative to the working directory";
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string exe_path(exe, (size_t)n);
    EXPECT_EQ(exe_path, std::string(tree) + "/build/test_os");
    EXPECT_EQ(access(exe_path.c_str(), R_OK), 0) << "the program's own file";
    EXPECT_EQ(access(IOT_BUILD_DIR "/CMakeCache.txt", R_OK), 0) << "the build tree";
    EXPECT_EQ(access(IOT_SOURCE_DIR "/CMakeLists.txt", R_OK), 0) << "the source tree";
    struct statfs st {};
    ASSERT_EQ(statfs("/tmp", &st), 0);
    EXPECT_EQ(st.f_type, TMPFS_MAGIC);
    EXPECT_NE(access(outside, F_OK), 0) << "the outer /tmp shows through: " << outside;
}

TEST(CheckoutBelowTmp, ProgramInATreeBelowTmpSeesItsTree) {
    char tmpl[] = "/tmp/iot-checkout-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr) << strerror(errno);
    const std::string tree = tmpl;
    const std::string build = tree + "/build";
    const std::string outside = tree + ".outside";
    ASSERT_EQ(mkdir(build.c_str(), 0755), 0);
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    ASSERT_TRUE(copy_file(std::string(exe, (size_t)n), build + "/test_os"));
    std::ofstream(build + "/fixture.txt") << "the tree's own file";
    std::ofstream(outside) << "not the copy's";

    iot_test::ChildProcess child([&] {
        if (chdir(build.c_str()) != 0)
            return 90;
        /* A fresh start, as from a shell in the checkout: not the death-test children's path. */
        unsetenv("IOT_TEST_PRIVATE_TMP");
        unsetenv("IOT_TEST_KEEP");
        unsetenv("IOT_TEST_NO_UNSHARE");
        setenv("IOT_TEST_CHECKOUT_TREE", tree.c_str(), 1);
        setenv("IOT_TEST_CHECKOUT_OUTSIDE", outside.c_str(), 1);
        std::string prog = build + "/test_os";
        std::string filter = "--gtest_filter=CheckoutBelowTmp.DISABLED_SeesItsTreeOnItsPrivateTmp";
        std::string disabled = "--gtest_also_run_disabled_tests";
        char *argv[] = {prog.data(), filter.data(), disabled.data(), nullptr};
        iot_test::exec_built(prog.c_str(), argv);
        return 91;
    });
    int status = child.wait(120000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << child.output();
    EXPECT_NE(child.output().find("[  PASSED  ] 1 test"), std::string::npos) << child.output();
    unlink((build + "/fixture.txt").c_str());
    unlink((build + "/test_os").c_str());
    rmdir(build.c_str());
    rmdir(tree.c_str());
    unlink(outside.c_str());
}

} // namespace
