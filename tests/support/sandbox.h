/*
 * A sandbox root for one test: a fresh directory under /tmp with the device's tree and default
 * files, named by IOT_ROOT while the object lives. Removed (recursively) on destruction unless
 * IOT_TEST_KEEP=1.
 */
#pragma once

#include <string>

namespace iot_test {

class SandboxRoot {
public:
    SandboxRoot();
    ~SandboxRoot();
    SandboxRoot(const SandboxRoot &) = delete;
    SandboxRoot &operator=(const SandboxRoot &) = delete;

    const std::string &path() const { return path_; }
    /* <root> + absolute device path. */
    std::string operator()(const std::string &device_path) const { return path_ + device_path; }

    /* Small file helpers for fixtures. */
    void write(const std::string &device_path, const std::string &content) const;
    std::string read(const std::string &device_path) const;
    bool exists(const std::string &device_path) const;

private:
    std::string path_;
    std::string old_root_;
    bool had_old_root_ = false;
};

} // namespace iot_test
