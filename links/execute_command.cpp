/*
 * The command verb interface used inside the system and open to the launcher, and the IMEI
 * number it stores. Verbs are a table {verb, handler}; all but "set_imei" compare exactly.
 *
 * State: gimei, the 64-bit IMEI (atomic: set by the modem code, read by any thread).
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/entry.h"
#include "core/log.h"
#include "links/ble_link.h"

namespace {
std::atomic<uint64_t> gimei{0};

/* Trace only: two lines under the name of the verb interface. */
void verb_execute_start(const char *) {
    printf("%d/%s -----------------\r\n", __LINE__, "execute_command");
    printf("%d/%s -----------------\r\n", __LINE__, "execute_command");
}
void verb_force_disconnect_bt(const char *) { disconnect_bt_device(); }
void verb_force_reboot_bt(const char *) { reboot_bt_device(); }
void verb_app_init_success(const char *) { app_init_success(); }
/* "set_imei" + one separator + the number. A verb without the number is refused rather than
 * read past its end. */
void verb_set_imei(const char *verb) {
    if (strlen(verb) < 9) {
        mlog(0, "%d/%s verb without IMEI: %s\n", __LINE__, __func__, verb);
        return;
    }
    set_imei(verb + 9);
}

struct Verb {
    const char *name;
    size_t compare; /* 0: exact comparison, else this many leading characters */
    void (*handler)(const char *verb);
};
constexpr Verb kVerbs[] = {
    {"execute_start", 0, verb_execute_start},
    {"force_disconnect_bt", 0, verb_force_disconnect_bt},
    {"force_reboot_bt", 0, verb_force_reboot_bt},
    {"app_init_success", 0, verb_app_init_success},
    {"set_imei", 8, verb_set_imei},
};
} // namespace

extern "C" {

void execute_command(const char *verb) {
    if (!verb)
        return;
    for (const Verb &v : kVerbs) {
        bool match = v.compare ? strncmp(verb, v.name, v.compare) == 0 : strcmp(verb, v.name) == 0;
        if (match) {
            v.handler(verb);
            return;
        }
    }
}

void set_imei(const char *text) {
    if (!text)
        return;
    uint64_t v = strtoull(text, nullptr, 10);
    gimei.store(v);
    printf("imei --------- [%s] ------[%lld]-\r\n", text, (long long)v);
}

uint64_t getimei(void) { return gimei.load(); }

} // extern "C"
