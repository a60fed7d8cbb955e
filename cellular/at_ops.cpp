/*
 * AT operations of the service: serial number, signal quality, SIM check, radio standard,
 * airplane mode and restart. State: lte_csq, the last RSSI index read (0 until a read
 * succeeds; an atomic byte because the supervision loop writes it and any thread reads it).
 */
#include <atomic>
#include <cstdio>
#include <cstring>

#include "cellular/cellular_internal.h"
#include "cellular/identity.h"
#include "platform/host/os/iot_os.h"

namespace {

// Each operation sends one AT command through exec_at into a zeroed buffer and judges the answer
// by searching its text, since exec_at does not clear the buffer and its count says nothing about
// success. The on/off and restart calls share ok_command, while the others look for their own
// marker. The signal index is the one value kept between calls: load_csq refreshes it and
// get_lte_csq hands out the copy without touching the modem.
std::atomic<uint8_t> lte_csq{0};

/* Sends cmd into a zeroed 320-byte buffer; true when the modem answered OK. */
bool ok_command(const char *cmd, const char *caller) {
    char buf[320] = {};
    // exec_at returns the write count when nothing was read, so a silent modem passes this test;
    // the empty buffer then fails the search for OK.
    if (exec_at(cmd, buf, sizeof(buf)) <= 0) {
        CELL_LOG("%s exec at failed.\n", caller);
        return false;
    }
    return std::strstr(buf, "OK") != nullptr;
}

struct StandardRule {
    const char *const *texts;
    int result;
};
constexpr const char *kLte[] = {"LTE", "TD LTE", "+PSRAT:TDD LTE", "TDSCDMA", "FDD LTE", nullptr};
constexpr const char *k3g[] = {"HSPA+", "HSUPA", "HSDPA", "WCDMA", nullptr};
constexpr const char *k2g[] = {"EVDO", "CDMA", "CDMA&EVDO", "EHRPD", "GPRS", "GSM", "EDGE", nullptr};
// Order matters because the match is by substring: "WCDMA" and "TDSCDMA" both contain the "CDMA"
// of the last list. An answer with WCDMA misses kLte, hits k3g and gives 2; with k2g tried first
// it would give 1.
constexpr StandardRule kStandardRules[] = {{kLte, 3}, {k3g, 2}, {k2g, 1}};

bool contains_any(const char *text, const char *const *list) {
    for (; *list; ++list)
        if (std::strstr(text, *list))
            return true;
    return false;
}

} // namespace

extern "C" {

int get_sn(char *out) {
    if (!out)
        return 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt)
            iot_sleep_ms(100);
        char buf[128] = {};
        exec_at("AT+LCTSN=0,5\r\n", buf, 124);
        const char *p = std::strstr(buf, "+LCTSN:");
        if (!p)
            continue;
        // Skips the seven-character prefix and the opening quote. For +LCTSN:"AB1234" the closing
        // quote is found at i = 6, so six characters are copied and 6 is returned.
        p += std::strlen("+LCTSN:") + 1;
        for (int i = 0; i < 32 && p[i]; ++i) {
            std::putchar(p[i]);
            if (p[i] == '"') {
                std::putchar('\n');
                std::memcpy(out, p, static_cast<size_t>(i));
                return i;
            }
        }
    }
    return 0;
}

int get_csq(uint8_t *out) {
    char buf[128] = {};
    exec_at("AT+CSQ\r\n", buf, sizeof(buf));
    const char *p = std::strstr(buf, "+CSQ:");
    if (!p)
        return 0;
    std::printf("csq =%s \r\n", p);
    int rssi = 0, ber = 0;
    // Both numbers must parse before *out is written; on any other answer the caller's old value
    // stays, which load_csq relies on.
    if (std::sscanf(p, "+CSQ: %d,%d\r\n", &rssi, &ber) == 2 && out)
        *out = static_cast<uint8_t>(rssi);
    return 0;
}

void load_csq(void) {
    for (int i = 0; i < 3; ++i) {
        // Starting from the cached value means a failed read stores the same index back. A reading
        // outside 1..31, such as 99, is stored too but leads to another try.
        uint8_t v = lte_csq.load();
        get_csq(&v);
        lte_csq.store(v);
        if (v >= 1 && v <= 31)
            return;
    }
}

uint8_t *get_lte_csq(uint8_t *out) {
    if (out)
        *out = lte_csq.load();
    return out;
}

int check_modem(void) {
    char buf[320] = {};
    if (exec_at("AT+CPIN?\r\n", buf, sizeof(buf)) <= 0) {
        CELL_LOG("%s exec at failed.\n", __func__);
        return 0;
    }
    if (std::strstr(buf, "READY"))
        return 1;
    CELL_LOG("%s check cpin failed.\n", __func__);
    return 0;
}

int get_standard(void) {
    char buf[320] = {};
    if (exec_at("AT+PSRAT\r\n", buf, sizeof(buf)) <= 0) {
        CELL_LOG("%s exec at failed.\n", __func__);
        return 0;
    }
    if (std::strstr(buf, "ERROR") || std::strstr(buf, "PSRAT:NONE") || !std::strstr(buf, "PSRAT"))
        return 0;
    for (const StandardRule &rule : kStandardRules)
        if (contains_any(buf, rule.texts))
            return rule.result;
    return 0;
}

int network_set_airplane_on(void) {
    CELL_LOG("%d/%s --- entry ---.\n", __LINE__, __func__);
    return ok_command("AT+CFUN=0\r\n", __func__) ? 0 : -1;
}

int network_set_airplane_off(void) { return ok_command("AT+CFUN=1\r\n", __func__) ? 0 : -1; }

// Success is 1 here, while the two airplane calls above report it as 0.
int lte_restart(void) { return ok_command("AT+RESET\r\n", __func__) ? 1 : 0; }

} // extern "C"
