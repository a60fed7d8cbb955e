/*
 * Debian's chromium, headless, for the dashboard tests: a page's DOM after its scripts ran
 * (--dump-dom), and a screenshot. A fresh profile folder each run; no network beyond what the
 * page asks of the test's own server (no background services, no QUIC, no component
 * updates); --no-sandbox only when running as root, where chromium's sandbox refuses to start.
 */
#pragma once

#include <string>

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

private:
    bool run(const std::string &what, const std::string &url, const std::string &out, std::string *why);
    std::string dir_;
    int runs_ = 0;
};

} // namespace dash_test
