#include "browser.h"
#include "text_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace dash_test {
namespace {

const char *const kChromium = "/usr/bin/chromium";
constexpr int kRunLimitS = 60;  // a run that takes longer has hung

} // namespace

bool Browser::available(std::string *why) {
    if (access(kChromium, X_OK) == 0)
        return true;
    *why = std::string("no ") + kChromium + " (Debian package chromium; scripts/bootstrap)";
    return false;
}

bool Browser::run(const std::string &what, const std::string &url, const std::string &out, std::string *why) {
    const std::string profile = dir_ + "/profile-" + std::to_string(++runs_);
    const std::string log = dir_ + "/chromium-" + std::to_string(runs_) + ".log";
    std::filesystem::create_directories(profile);
    std::vector<std::string> args = {kChromium,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-dev-shm-usage",
                                     "--user-data-dir=" + profile};
    if (geteuid() == 0)
        args.push_back("--no-sandbox");
    std::istringstream words(what);
    for (std::string w; words >> w;)
        args.push_back(w);
    args.push_back(url);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        *why = "cannot fork";
        return false;
    }
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), e = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0)
            _exit(126);
        dup2(o, 1);
        dup2(e, 2);
        setenv("HOME", profile.c_str(), 1);
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunLimitS);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            *why = "chromium did not finish within " + std::to_string(kRunLimitS) + " s: " + read_file(log);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, SIGKILL);  // helpers it left behind
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = "chromium failed (status " + std::to_string(status) + "): " + read_file(log);
        return false;
    }
    return true;
}

bool Browser::dump_dom(const std::string &url, std::string *dom, std::string *why) {
    const std::string out = dir_ + "/dom-" + std::to_string(runs_ + 1) + ".html";
    if (!run("--dump-dom", url, out, why))
        return false;
    *dom = read_file(out);
    if (dom->empty()) {
        *why = "chromium printed no DOM";
        return false;
    }
    return true;
}

bool Browser::screenshot(const std::string &url, const std::string &png, int width, int height, std::string *why) {
    std::filesystem::remove(png);
    if (!run("--hide-scrollbars --screenshot=" + png + " --window-size=" + std::to_string(width) + "," +
                 std::to_string(height),
             url, dir_ + "/screenshot.out", why))
        return false;
    if (!std::filesystem::exists(png)) {
        *why = "chromium wrote no " + png;
        return false;
    }
    return true;
}

} // namespace dash_test
