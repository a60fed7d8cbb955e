/*
 * Decides how a test starts a program: directly, or behind the words of an emulator fixed at build
 * time. The word list is split anew at each use, and an empty list means a native run.
 * exec_program and program_command first check that the path lies under the build directory;
 * exec_built skips that check.
 */
#include "support/programs.h"

#include <unistd.h>

#ifndef IOT_TEST_EMULATOR
#define IOT_TEST_EMULATOR ""
#endif

namespace iot_test {
namespace {

/* The emulator's words (CMake list, joined with '|' by tests/CMakeLists.txt). */
std::vector<std::string> emulator_words() {
    std::vector<std::string> words;
    std::string all = IOT_TEST_EMULATOR;
    for (size_t p = 0; p < all.size();) {
        size_t bar = all.find('|', p);
        if (bar == std::string::npos) bar = all.size();
        if (bar > p) words.push_back(all.substr(p, bar - p));
        p = bar + 1;
    }
    return words;
}

std::string quoted(const std::string &s) {
    std::string q = "'";
    // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
    // reopens them: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

/* Only what this tree built is foreign; the machine's own programs (mosquitto, sh) run as
 * they are. */
bool built_here(const std::string &path) {
    const std::string build = IOT_BUILD_DIR;
    return path.compare(0, build.size(), build) == 0;
}

} // namespace

bool emulated() { return !emulator_words().empty(); }

int exec_program(const char *path, char *const argv[]) {
    return built_here(path) ? exec_built(path, argv) : execv(path, argv);
}

int exec_built(const char *path, char *const argv[]) {
    std::vector<std::string> words = emulator_words();
    if (words.empty()) return execv(path, argv);
    std::vector<char *> args;
    for (std::string &w : words) args.push_back(w.data());
    std::string p = path;
    args.push_back(p.data());
    // Starts after argv[0], whose place the path has taken.
    for (char *const *a = argv + 1; *a; ++a) args.push_back(*a);
    args.push_back(nullptr);
    return execv(args[0], args.data());
}

std::string program_command(const std::string &path) {
    std::string cmd;
    if (built_here(path))
        for (const std::string &w : emulator_words()) cmd += quoted(w) + " ";
    return cmd + quoted(path);
}

} // namespace iot_test
