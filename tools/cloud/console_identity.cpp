#include "console_identity.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

namespace console {
namespace {

std::string env(const char *name) {
    const char *v = getenv(name);
    return v ? v : "";
}

// The search starts at index 1, so a leading slash yields no empty name, and the last component is
// left for fopen. mkdir results are ignored: an existing directory is normal.
void make_parents(const std::string &path) {
    for (size_t p = path.find('/', 1); p != std::string::npos; p = path.find('/', p + 1))
        mkdir(path.substr(0, p).c_str(), 0755);
}

} // namespace

bool looks_like_imei(const std::string &s) {
    if (s.size() != 15)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string imei_from_sandbox() {
    std::string root = env("IOT_ROOT");
    if (root.empty())
        return "";
    // "<ICCID>;<SN>;<IMEI>;<MAC>;": the third field.
    std::ifstream in(root + "/iot/conf/sn_list.txt");
    std::string line, field;
    if (!std::getline(in, line))
        return "";
    std::istringstream fields(line);
    for (int i = 0; i < 3 && std::getline(fields, field, ';'); ++i) {
    }
    return looks_like_imei(field) ? field : "";
}

std::string state_path() {
    if (std::string p = env("IOT_CLOUD_STATE"); !p.empty())
        return p;
    if (std::string root = env("IOT_ROOT"); !root.empty())
        return root + "/.demo/iot-cloud.state";
    std::string base = env("XDG_STATE_HOME");
    if (base.empty())
        base = env("HOME").empty() ? "/tmp" : env("HOME") + "/.local/state";
    return base + "/iot-cloud/state";
}

Remembered load_remembered() {
    Remembered r;
    std::ifstream in(state_path());
    std::string key, value;
    while (in >> key >> value) {
        if (key == "imei" && looks_like_imei(value))
            r.imei = value;
        else if (key == "interval")
            r.interval_s = atoi(value.c_str());
        else if (key == "seen") {
            // "seen IMEI TIME"
            long long when = 0;
            if (looks_like_imei(value) && in >> when)
                r.seen[value] = time_t(when);
        }
    }
    return r;
}

std::vector<std::string> recent_boxes(const Remembered &r, time_t now) {
    std::vector<std::string> out;
    for (auto &[imei, when] : r.seen)
        if (now - when <= kRecentBoxSeconds)
            out.push_back(imei);
    return out;
}

void remember(const std::string &imei, int interval_s, time_t now) {
    Remembered r = load_remembered();
    if (!imei.empty()) {
        r.imei = imei;
        r.seen[imei] = now;
    }
    if (interval_s > 0)
        r.interval_s = interval_s;
    for (auto it = r.seen.begin(); it != r.seen.end();)
        it = now - it->second > kRecentBoxSeconds ? r.seen.erase(it) : std::next(it);
    std::string path = state_path(), tmp = path + ".tmp";
    make_parents(path);
    FILE *f = fopen(tmp.c_str(), "w");
    if (!f)
        return;  // a console that cannot remember still works, it only waits longer next time
    fprintf(f, "imei %s\ninterval %d\n", r.imei.empty() ? "-" : r.imei.c_str(), r.interval_s);
    for (auto &[box, when] : r.seen)
        fprintf(f, "seen %s %lld\n", box.c_str(), (long long)when);
    if (fclose(f) == 0)
        rename(tmp.c_str(), path.c_str());
    else
        remove(tmp.c_str());
}

} // namespace console
