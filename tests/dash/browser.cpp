/*
 * Drives a headless chromium as a child process. For a DOM dump or a screenshot, run() starts a
 * process, waits for its end and leaves its output in a file. open() instead keeps one alive and
 * sends it DevTools commands over a pair of pipes: wait_for() builds on eval(), and eval() on
 * call(), which matches answers to commands by id. The counter runs_ gives each process its own
 * profile directory and log under dir_. Failures come back as false or null with the reason in
 * why, often with the log's text.
 */
#include "browser.h"
#include "text_file.h"

#include <fcntl.h>
#include <poll.h>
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

/* The browser: IOT_CHROMIUM when set, else the first chromium on PATH ("" when none). */
std::string chromium() {
    // An empty IOT_CHROMIUM counts as unset. A set one is returned without a look at the file, so
    // a wrong path shows up later as a failed start.
    if (const char *set = getenv("IOT_CHROMIUM"); set && *set)
        return set;
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(at, end - at) + "/chromium";
        if (end > at && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return "";
}
constexpr int kRunLimitS = 60;  // a run that takes longer has hung

// The pointers lead into the strings of args, so args must stay alive and unchanged until execv.
// The closing null marks the end of the list.
std::vector<char *> words_of(std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

/* In the forked child: its own group, ended with the test, then chromium. */
[[noreturn]] void start_child(const std::string &profile, std::vector<char *> &argv) {
    setenv("HOME", profile.c_str(), 1);
    // A group of its own lets the parent end chromium and its helper processes with one
    // kill(-pid).
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execv(argv[0], argv.data());
    _exit(127);
}

/* Waits for chromium's end (bounded), and ends the helpers it left behind. */
bool finish(pid_t pid, const std::string &log, std::string *why) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunLimitS);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // The negative pid addresses the whole group; the blocking waitpid after it collects
            // the killed process so that no zombie stays.
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            *why = "chromium did not finish within " + std::to_string(kRunLimitS) + " s: " + read_file(log);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, SIGKILL);
    // status is the raw word of waitpid: an exit code of 127 from a failed execv appears in the
    // message as 32512, that is 127 times 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = "chromium failed (status " + std::to_string(status) + "): " + read_file(log);
        return false;
    }
    return true;
}

/* The text of the JSON string that follows "key": in msg (escapes undone), or "". */
std::string json_text(const std::string &msg, const std::string &key) {
    // Matches the compact form without blanks and takes the first hit anywhere in the message. The
    // 4 added below covers the three quotes and the colon around the key.
    size_t at = msg.find("\"" + key + "\":\"");
    if (at == std::string::npos)
        return "";
    std::string out;
    for (size_t i = at + key.size() + 4; i < msg.size() && msg[i] != '"'; ++i) {
        if (msg[i] != '\\' || i + 1 >= msg.size()) {
            out += msg[i];
            continue;
        }
        char e = msg[++i];
        if (e == 'n') out += '\n';
        else if (e == 't') out += '\t';
        else if (e == 'r') out += '\r';
        else if (e == 'b') out += '\b';
        else if (e == 'f') out += '\f';
        else if (e == 'u' && i + 4 < msg.size()) {
            // Four hex digits become UTF-8: 00e9 gives 0xC3 from 0xE9 >> 6 = 3, and 0xA9 from the
            // low six bits 0x29.
            unsigned cp = unsigned(std::stoul(msg.substr(i + 1, 4), nullptr, 16));
            i += 4;
            if (cp < 0x80) out += char(cp);
            else if (cp < 0x800) out += char(0xC0 | (cp >> 6)), out += char(0x80 | (cp & 0x3F));
            else out += char(0xE0 | (cp >> 12)), out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
        } else out += e;
    }
    return out;
}

std::string json_quote(const std::string &s) {
    std::string o = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') o += '\\';
        if (c == '\n') { o += "\\n"; continue; }
        o += c;
    }
    return o + "\"";
}

} // namespace

bool Browser::available(std::string *why) {
    if (!chromium().empty())
        return true;
    *why = "no chromium on PATH and no IOT_CHROMIUM (Debian package chromium; scripts/bootstrap)";
    return false;
}

bool Browser::run(const std::string &what, const std::string &url, const std::string &out, std::string *why) {
    const std::string profile = dir_ + "/profile-" + std::to_string(++runs_);
    const std::string log = dir_ + "/chromium-" + std::to_string(runs_) + ".log";
    std::filesystem::create_directories(profile);
    std::vector<std::string> args = command(profile);
    // The text is split at blanks, so a single option must not contain one; the png path in
    // screenshot falls under this.
    std::istringstream words(what);
    for (std::string w; words >> w;)
        args.push_back(w);
    args.push_back(url);
    std::vector<char *> argv = words_of(args);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        *why = "cannot fork";
        return false;
    }
    if (pid == 0) {
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), e = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0)
            _exit(126);
        dup2(o, 1);
        dup2(e, 2);
        start_child(profile, argv);
    }
    return finish(pid, log, why);
}

std::vector<std::string> Browser::command(const std::string &profile) {
    std::vector<std::string> args = {chromium(),
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-dev-shm-usage",
                                     "--user-data-dir=" + profile};
    // Chromium refuses to start as root with its sandbox on.
    if (geteuid() == 0)
        args.push_back("--no-sandbox");
    return args;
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
    // An old picture would pass the existence check below even if this run wrote none.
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

std::unique_ptr<Browser::Page> Browser::open(const std::string &url, std::string *why) {
    const std::string profile = dir_ + "/profile-" + std::to_string(++runs_);
    const std::string log = dir_ + "/chromium-" + std::to_string(runs_) + ".log";
    std::filesystem::create_directories(profile);
    std::vector<std::string> args = command(profile);
    args.push_back("--remote-debugging-pipe");
    args.push_back("about:blank");
    std::vector<char *> argv = words_of(args);
    int to[2], from[2];
    // Close-on-exec keeps the parent's ends out of chromium and of children started later; a stray
    // copy of a write end would hide the end of the pipe from its reader.
    if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) {
        *why = "no pipes";
        return nullptr;
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        *why = "cannot fork";
        return nullptr;
    }
    if (pid == 0) {
        int e = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (e < 0)
            _exit(126);
        dup2(e, 1);
        dup2(e, 2);
        dup2(to[0], 3);  // chromium reads its commands on 3 and answers on 4
        dup2(from[1], 4);
        start_child(profile, argv);
    }
    // The parent drops the child's ends: while it held from[1] itself, read would not report the
    // end of chromium.
    close(to[0]);
    close(from[1]);
    auto page = std::unique_ptr<Page>(new Page);
    // From here the page owns the process and both pipes, so the early returns below end chromium
    // through ~Page.
    page->pid_ = pid, page->to_ = to[1], page->from_ = from[0];
    std::string reply;
    if (!page->call("Target.createTarget", "{\"url\":" + json_quote(url) + "}", "", &reply, why, 20000))
        return nullptr;
    const std::string target = json_text(reply, "targetId");
    if (!page->call("Target.attachToTarget", "{\"targetId\":" + json_quote(target) + ",\"flatten\":true}", "", &reply,
                    why, 20000))
        return nullptr;
    page->session_ = json_text(reply, "sessionId");
    if (page->session_.empty()) {
        *why = "no session: " + reply;
        return nullptr;
    }
    return page;
}

Browser::Page::~Page() {
    // A pid of 0 would make kill hit the test's own group.
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(to_);
    close(from_);
}

bool Browser::Page::call(const std::string &method, const std::string &params, const std::string &session,
                         std::string *reply, std::string *why, int timeout_ms) {
    const int id = ++next_id_;
    std::string msg = "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params +
                      (session.empty() ? "" : ",\"sessionId\":" + json_quote(session)) + "}";
    msg.push_back('\0');
    // write may accept part of a message, so the rest is sent in further turns. The zero byte
    // pushed above ends a message in both directions.
    for (size_t done = 0; done < msg.size();) {
        ssize_t n = write(to_, msg.data() + done, msg.size() - done);
        if (n <= 0) {
            *why = "chromium closed its command pipe";
            return false;
        }
        done += size_t(n);
    }
    // The comma keeps id 1 from matching 10. An answer that arrives after its call timed out has
    // an older id and is passed over by the next call.
    const std::string mine = "{\"id\":" + std::to_string(id) + ",";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Whole messages first; events and other answers are passed over.
        for (size_t end; (end = pending_.find('\0')) != std::string::npos;) {
            std::string m = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (m.compare(0, mine.size(), mine) != 0)
                continue;
            // Runtime.evaluate reports a thrown exception inside a successful reply, so a search
            // for the error object alone would miss it.
            if (m.find("\"error\":{") != std::string::npos || m.find("\"exceptionDetails\":") != std::string::npos) {
                *why = method + " failed: " + m.substr(0, 2000);
                return false;
            }
            *reply = std::move(m);
            return true;
        }
        // Computed anew in each turn, so a stream of events cannot stretch the limit. It is tested
        // before poll, for which a negative timeout means no limit.
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        pollfd p{from_, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            *why = method + ": no answer within " + std::to_string(timeout_ms) + " ms";
            return false;
        }
        char buf[65536];
        ssize_t n = read(from_, buf, sizeof buf);
        if (n <= 0) {
            *why = "chromium ended";
            return false;
        }
        // A read can end in the middle of a message; the remainder waits in pending_ for the next
        // turn or the next call.
        pending_.append(buf, size_t(n));
    }
}

bool Browser::Page::eval(const std::string &expression, std::string *value, std::string *why, int timeout_ms) {
    std::string reply;
    // String(v) is needed because json_text reads string values only: a result of 3 arrives as
    // "3". Promise.resolve lets plain values and promises take the same path.
    const std::string wrapped = "Promise.resolve(" + expression + ").then(v => String(v))";
    if (!call("Runtime.evaluate", "{\"expression\":" + json_quote(wrapped) + ",\"awaitPromise\":true,\"returnByValue\":true}",
              session_, &reply, why, timeout_ms))
        return false;
    *value = json_text(reply, "value");
    return true;
}

bool Browser::Page::wait_for(const std::string &condition, std::string *why, int timeout_ms) {
    // The page polls itself; a navigation that replaces the document is waited out here.
    const std::string poll = "new Promise(r => { const f = () => { try { if (" + condition +
                             ") return r(true); } catch (e) {} setTimeout(f, 20); }; f(); })";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::string v;
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            *why = "not within " + std::to_string(timeout_ms) + " ms: " + condition;
            return false;
        }
        // A failed eval is not reported but repeated, since a navigation destroys the context it
        // ran in. After the deadline why names the condition instead.
        if (eval(poll, &v, why, left) && v == "true")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the document was replaced
    }
}

} // namespace dash_test
