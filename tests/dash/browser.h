/*
 * Debian's chromium, headless, for the dashboard tests: a page's DOM after its scripts ran
 * (--dump-dom), and a screenshot. A fresh profile folder each run; no network beyond what the
 * page asks of the test's own server (no background services, no QUIC, no component
 * updates); --no-sandbox only when running as root, where chromium's sandbox refuses to start.
 */
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace dash_test {

class Browser {
public:
    /* dir: a folder for the profile and chromium's own output. */
    explicit Browser(std::string dir) : dir_(std::move(dir)) {}
    /* False with the reason when there is no chromium. */
    static bool available(std::string *why);
    /* The DOM of url once loaded; false with the reason. */
    bool dump_dom(const std::string &url, std::string *dom, std::string *why);
    /* A PNG of url at width x height into png. */
    bool screenshot(const std::string &url, const std::string &png, int width, int height, std::string *why);

    /* A page kept open, driven over the DevTools protocol (--remote-debugging-pipe: JSON
     * messages ending in NUL on descriptors 3 and 4), to watch it change. */
    class Page {
    public:
        ~Page();
        /* Evaluates a JavaScript expression in the page (a promise is awaited) and gives its
         * value as text; false with the reason, or when timeout_ms passed. */
        bool eval(const std::string &expression, std::string *value, std::string *why, int timeout_ms = 20000);
        /* Evaluates `condition` until it is true (the page loading, a stream opening). */
        bool wait_for(const std::string &condition, std::string *why, int timeout_ms = 20000);

    private:
        friend class Browser;
        bool call(const std::string &method, const std::string &params, const std::string &session, std::string *reply,
                  std::string *why, int timeout_ms);
        pid_t pid_ = -1;
        int to_ = -1, from_ = -1;
        int next_id_ = 0;
        std::string session_, pending_;
    };
    /* Opens url in a new page; nullptr with the reason. */
    std::unique_ptr<Page> open(const std::string &url, std::string *why);

private:
    std::vector<std::string> command(const std::string &profile);
    bool run(const std::string &what, const std::string &url, const std::string &out, std::string *why);
    std::string dir_;
    int runs_ = 0;
};

} // namespace dash_test
