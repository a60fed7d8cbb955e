/*
 * Gives a test its own device tree by creating a temporary directory and pointing IOT_ROOT at it,
 * then puts the previous value back on destruction. The file helpers simply prepend the root to a
 * device path. The variable belongs to the whole process, so nested sandboxes must end in reverse
 * order.
 */
#include "support/sandbox.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

#include "sim/world/world.h"

namespace iot_test {

SandboxRoot::SandboxRoot() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/iot-test-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    if (!sim::World::create_tree(path_))
        throw std::runtime_error("cannot create sandbox tree in " + path_);
    if (const char *old = getenv("IOT_ROOT")) {
        old_root_ = old;
        had_old_root_ = true;
    }
    setenv("IOT_ROOT", path_.c_str(), 1);
}

SandboxRoot::~SandboxRoot() {
    if (had_old_root_)
        setenv("IOT_ROOT", old_root_.c_str(), 1);
    else
        unsetenv("IOT_ROOT");
    const char *keep = getenv("IOT_TEST_KEEP");
    if (!(keep && std::string(keep) == "1")) {
        std::error_code ec;
        // The error_code form does not throw on file system errors, which matters inside a
        // destructor.
        std::filesystem::remove_all(path_, ec);
    }
}

void SandboxRoot::write(const std::string &device_path, const std::string &content) const {
    std::filesystem::path p(path_ + device_path);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string.
std::string SandboxRoot::read(const std::string &device_path) const {
    std::ifstream f(path_ + device_path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Follows links, so a link whose target is gone counts as absent.
bool SandboxRoot::exists(const std::string &device_path) const {
    struct stat st;
    return stat((path_ + device_path).c_str(), &st) == 0;
}

} // namespace iot_test
