/*
 * Main of every test binary. Before any thread exists it moves the process into a private
 * network and mount namespace with loopback up (when allowed), so brokers and servers started
 * by tests use their standard ports without clashing and nothing reaches the host's network.
 * IOT_TEST_NO_UNSHARE=1 keeps the caller's namespaces (the bench scripts already made them).
 *
 * Skipped cases are told apart from passed ones: each is appended, with its reason, to the file
 * IOT_TEST_SKIP_LOG names (scripts/test lists them at the end), and a run in which nothing
 * failed and every case was skipped exits with kSkipped, which ctest counts as skipped
 * (SKIP_RETURN_CODE, tests/CMakeLists.txt).
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/namespace.h"

namespace {

constexpr int kSkipped = 77;

class SkipLog : public ::testing::EmptyTestEventListener {
public:
    explicit SkipLog(const char *path) : path_(path) {}
    void OnTestEnd(const ::testing::TestInfo &info) override {
        const ::testing::TestResult *r = info.result();
        if (!r->Skipped())
            return;
        std::string reason;
        for (int i = 0; i < r->total_part_count(); ++i)
            if (r->GetTestPartResult(i).skipped() && r->GetTestPartResult(i).message())
                reason = r->GetTestPartResult(i).message();
        for (char &c : reason)
            if (c == '\n')
                c = ' ';
        /* One short line a case, appended at once: parallel test processes share the file. */
        std::string line = std::string(info.test_suite_name()) + "." + info.name() + " (" + reason + ")\n";
        int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        if (write(fd, line.data(), line.size()) < 0) {
        }
        close(fd);
    }

private:
    std::string path_;
};

} // namespace

int main(int argc, char **argv) {
    iot_test::enter_private_namespaces();
    ::testing::InitGoogleTest(&argc, argv);
    const char *skip_log = getenv("IOT_TEST_SKIP_LOG");
    if (skip_log && *skip_log)
        ::testing::UnitTest::GetInstance()->listeners().Append(new SkipLog(skip_log));
    int rc = RUN_ALL_TESTS();
    const ::testing::UnitTest &all = *::testing::UnitTest::GetInstance();
    if (rc == 0 && all.skipped_test_count() > 0 && all.successful_test_count() == 0)
        return kSkipped;
    return rc;
}
