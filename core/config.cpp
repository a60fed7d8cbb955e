/*
 * Typed settings of section IotCfg, the start-up load and the in-memory mode flags.
 *
 * State: the factory-boot flag (checknv at the load) and the test mode, both atomics. The
 * settings themselves live in the INI layer's copy.
 */
#include "core/config.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/ini.h"
#include "core/log.h"

namespace {

// Written only by a successful init_iotconfig, so a later change of checknv does not show here
// until the next load.
std::atomic<int> g_factory_boot{0};
std::atomic<int> g_test_mode{0};

/* The key's decimal value, or fallback when absent, empty or nothing is loaded. */
int get_number(const char *key, int fallback) {
    char v[INI_LINE_MAX + 1];
    if (!iniGetString(IOT_CFG_SECTION, key, v, sizeof v, nullptr))
        return fallback;
    // Parsing stops at the first non-digit: "15s" gives 15, and text with no leading number gives
    // 0, not the fallback.
    return (int)strtol(v, nullptr, 10);
}

int set_number(const char *key, int n) { return iniSetInt(IOT_CFG_SECTION, key, n, 10); }

} // namespace

extern "C" {

int init_iotconfig(void) {
    // The previous copy is dropped before loading, so after a failed load the getters are left
    // with their defaults.
    iniFileFree();
    if (!iniFileLoad(IOT_INI_PATH)) {
        printf("%d/%s iniFileLoad failed.\n", __LINE__, __func__);
        mlog(0, "%d/%s iniFileLoad failed.\n", __LINE__, __func__);
        return 0;
    }
    printf("%d/%s \n", __LINE__, __func__);
    // Has to follow the load, because the getter reads the loaded settings; the failure path above
    // leaves the flag as it was.
    g_factory_boot.store(get_enable_check_nv());
    return 1;
}

int check_factory_booting(void) { return g_factory_boot.load(); }
int get_TestMode(void) { return g_test_mode.load(); }
void set_TestMode(int n) { g_test_mode.store(n); }

int get_sensor_level(void) { return get_number("SensorLevel", 1); }

int get_gps_interval(void) { return get_number("GPSInterval", 10); }
int set_gps_interval(int n) { return set_number("GPSInterval", n); }
int get_lowpower_threshold(void) { return get_number("LowPowerThreshold", 20); }
int set_lowpower_threshold(int n) { return set_number("LowPowerThreshold", n); }
int get_backupbattery_interval(void) { return get_number("BackupBatteryInterval", 200); }
int set_backupbattery_interval(int n) { return set_number("BackupBatteryInterval", n); }
int get_sleep_interval(void) { return get_number("SleepInterval", 180); }
int set_sleep_interval(int n) { return set_number("SleepInterval", n); }

// An absent key counts as on here, while the setter below uses fallback 0, so that an absent key
// is still written out as "1".
int get_enable_check_nv(void) { return get_number("checknv", 1) == 1 ? 1 : 0; }
int set_enable_check_nv(void) {
    if (get_number("checknv", 0) == 1)
        return 0; /* already on */
    return iniSetString(IOT_CFG_SECTION, "checknv", "1");
}

int get_bleauth(void) {
    int v = get_number("BleAuth", 1);
    return (v == 0 || v == 1) ? v : 1;
}
int get_bt_auth(void) { return get_bleauth(); }
// Only the upper side is limited: 7 is stored as 1, but -3 is stored as it is and get_bleauth then
// reads it as 1.
int set_bt_auth(int n) { return set_number("BleAuth", n < 2 ? n : 1); }

// Shares the BleAuth key with the authentication switch, so a write through either setter changes
// what both getters return. A stored 5 reads as 5 here and as 1 in get_bleauth; an absent key
// gives 10 here and 1 there.
int get_systerm_backup(void) { return get_number("BleAuth", 10); }
int set_systerm_backup(int n) { return set_number("BleAuth", n); }

int get_lte_reboot_timeout(void) { return get_number("LteTimeout", 10800); }
// The minimum applies on writing only; a smaller number already in the file is returned unchanged
// by the getter.
int set_lte_reboot_timeout(int n) { return set_number("LteTimeout", n < 300 ? 300 : n); }

int get_bt_auth_timeout(void) { return get_number("BTAuthTimeout", 5); }
// Values out of range go to the default, not to the nearest limit: 20 becomes 5, while 2 and 15
// are kept.
int set_bt_auth_timeout(int n) { return set_number("BTAuthTimeout", (n < 2 || n > 15) ? 5 : n); }

int get_workingMode(void) { return get_number("WorkingMode", 10); }
int set_workingMode(int n) { return set_number("WorkingMode", n); }

// The 0 for an absent key is passed on as it is; the report thread raises its interval to at least
// 10 itself.
int get_mqtt_report_interval(void) { return get_number("ReportingInterval", 0); }
int set_mqtt_report_interval(int n) { return set_number("ReportingInterval", n); }

} // extern "C"
