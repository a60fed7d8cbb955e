/* The test process's own /tmp: a tmpfs that ends with the process and that death-test children
 * started again through exec share, so nothing a test or child leaves there outlives the run. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/namespace.h"

namespace {

TEST(PrivateTmp, TmpIsATmpfsOfTheTestProcessSharedWithItsChildren) {
    const char *keep = getenv("IOT_TEST_KEEP");
    if (keep && std::string(keep) == "1")
        GTEST_SKIP() << "IOT_TEST_KEEP=1: the host's /tmp is in use";
    ASSERT_TRUE(iot_test::in_private_network()) << "needs a private mount namespace";
    struct statfs st {};
    ASSERT_EQ(statfs("/tmp", &st), 0);
    EXPECT_EQ(st.f_type, TMPFS_MAGIC);

    const std::string mine = "/tmp/iot-test-share-" + std::to_string(getpid());
    int fd = open(mine.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string parents = "/tmp/iot-test-share-" + std::to_string(getppid());
            _exit(access(parents.c_str(), F_OK) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    unlink(mine.c_str());
}

} // namespace
