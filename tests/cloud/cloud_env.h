// Shared helpers of the cloud tests: a sandbox whose configuration is loaded (the INI file is
// opened relative to the working directory, as under the launcher), and small readers.
#pragma once

#include <stdint.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/ini.h"
#include "support/sandbox.h"

namespace cloud_test {

/* What an observer of the service saw: kind, request id and bytes. */
struct Captured {
    std::string kind, id;
    std::vector<uint8_t> bytes;
};
inline void capture(std::vector<Captured> *to, const char *kind, const char *id, const uint8_t *b, size_t n) {
    static std::mutex mu;
    std::lock_guard<std::mutex> lock(mu);
    to->push_back({kind, id, std::vector<uint8_t>(b, b + n)});
}

/* One IotCfg setting changed for a scope; the given value is put back at its end. */
class ScopedSetting {
public:
    ScopedSetting(const char *key, const char *value, std::string restore) : key_(key), restore_(std::move(restore)) {
        set(value);
    }
    ~ScopedSetting() { iniSetString(IOT_CFG_SECTION, key_, restore_.c_str()); }
    ScopedSetting(const ScopedSetting &) = delete;
    ScopedSetting &operator=(const ScopedSetting &) = delete;
    void set(const char *value) const { iniSetString(IOT_CFG_SECTION, key_, value); }

private:
    const char *key_;
    std::string restore_;
};

class ConfiguredBox {
public:
    explicit ConfiguredBox(const std::string &extra_ini = "") {
        if (!extra_ini.empty())
            root_.write("/iot/conf/iot.ini", root_.read("/iot/conf/iot.ini") + extra_ini);
        char cwd[512];
        old_cwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
        if (chdir(root_.path().c_str()) == 0)
            init_iotconfig();
    }
    ~ConfiguredBox() {
        iniFileFree();
        if (chdir(old_cwd_.c_str()) != 0)
            return;
    }
    const iot_test::SandboxRoot &root() const { return root_; }
    std::string setting(const char *key) const {
        char out[128];
        return iniGetString(IOT_CFG_SECTION, key, out, sizeof out, "") ? out : "";
    }

private:
    iot_test::SandboxRoot root_;
    std::string old_cwd_;
};

} // namespace cloud_test
