#include "cloud/broker_trial.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <cstdio>
#include <mutex>

#include "core/config.h"
#include "core/ini.h"
#include "core/log.h"
#include "platform/host/os/iot_os.h"

namespace cloud {
namespace {

constexpr int kDefaultTrialSeconds = 600;
constexpr const char *kTrialKeys[] = {"PrevHost", "PrevPort", "PrevUser", "PrevPass", "BrokerTrial"};

std::mutex g_mu;               // the supervision pass is the one caller; tests reset it
bool g_read = false;           // the pending flag was read at the first pass
bool g_pending = false;        // a switch waits for its first connection
int64_t g_started_ms = 0;      // first pass of this run
int g_limit_s = kDefaultTrialSeconds;

std::string setting(const char *key) {
    char v[INI_LINE_MAX + 1] = {};
    return iniGetString(IOT_CFG_SECTION, key, v, sizeof v, nullptr) ? v : "";
}

/* Adds the deletion of every kept setting that is there (a delete of an absent key fails). */
void add_drops(const char **keys, const char **values, int *n) {
    for (const char *k : kTrialKeys)
        if (!setting(k).empty()) {
            keys[*n] = k;
            values[(*n)++] = nullptr;
        }
}

/* Drops the kept settings: nothing is on trial any more. */
bool drop_kept() {
    const char *keys[5], *values[5];
    int n = 0;
    add_drops(keys, values, &n);
    return n == 0 || iniSetStrings(IOT_CFG_SECTION, keys, values, n) == 1;
}

/* Puts the kept broker back and drops the trial, in one write. */
bool restore_kept(std::string *where) {
    std::string host = setting("PrevHost"), port = setting("PrevPort");
    std::string user = setting("PrevUser"), pass = setting("PrevPass");
    char host_v[INI_LINE_MAX + 1], user_v[INI_LINE_MAX + 1], pass_v[INI_LINE_MAX + 1];
    if (host.empty() || parse_broker_port(port.c_str(), int(port.size())) == 0 ||
        !iniQuoteValue(host.c_str(), host_v, sizeof host_v) || !iniQuoteValue(user.c_str(), user_v, sizeof user_v) ||
        !iniQuoteValue(pass.c_str(), pass_v, sizeof pass_v))
        return false;
    const char *keys[9] = {"MqttHost", "MqttPort", "MqttUserName", "MqttUserPass"};
    const char *values[9] = {host_v, port.c_str(), user_v, pass_v};
    int n = 4;
    add_drops(keys, values, &n);
    *where = host + ":" + port;
    const bool ok = iniSetStrings(IOT_CFG_SECTION, keys, values, n) == 1;
    std::fill(std::begin(pass_v), std::end(pass_v), 0);
    return ok;
}

} // namespace

TrialStep broker_trial_pass(bool healthy) {
    std::lock_guard<std::mutex> lock(g_mu);
    const int64_t now = iot_monotonic_ms();
    if (!g_read) {
        g_read = true;
        g_started_ms = now;
        g_pending = setting("BrokerTrial") == "1";
        int limit = iniGetInt(IOT_CFG_SECTION, "MqttSwitchTrialSeconds", kDefaultTrialSeconds);
        g_limit_s = limit > 0 ? limit : kDefaultTrialSeconds;
        if (g_pending)
            mlog(IOT_LOG_ERROR, "broker switch on trial: the new broker has %d s to take a connection\n", g_limit_s);
    }
    if (!g_pending)
        return TrialStep::kNone;
    if (healthy) {
        g_pending = false;
        if (!drop_kept())
            mlog(IOT_LOG_ERROR, "broker switch confirmed, but the kept settings could not be dropped\n");
        mlog(IOT_LOG_ERROR, "broker switch confirmed: connected to the new broker\n");
        printf("broker switch confirmed: connected to the new broker\n");
        return TrialStep::kCommitted;
    }
    if (now - g_started_ms < int64_t(g_limit_s) * 1000)
        return TrialStep::kWaiting;
    g_pending = false;  // once: whatever happens now, this run does not try again
    std::string where;
    if (!restore_kept(&where)) {
        mlog(IOT_LOG_ERROR, "broker switch failed within %d s, and the kept settings cannot be restored\n", g_limit_s);
        return TrialStep::kNone;
    }
    mlog(IOT_LOG_ERROR, "broker switch failed: no connection within %d s; back to the previous broker %s\n", g_limit_s,
         where.c_str());
    printf("broker switch failed: no connection within %d s; back to the previous broker %s\n", g_limit_s,
           where.c_str());
    return TrialStep::kRestored;
}

void broker_trial_reset() {
    std::lock_guard<std::mutex> lock(g_mu);
    g_read = false;
    g_pending = false;
}

} // namespace cloud
