/*
 * The once-a-second LTE checker and the SIM presence check.
 *
 * check_lte_network is the pass function of the supervision loop: each run refreshes the
 * signal every 11th time and, while the data call is down, counts the seconds and escalates:
 * re-dial at counts 3, 19, 39, ... (and at the next run after a registration indication),
 * airplane-mode toggles at 300, 500, 800, 1100, 1400 and 1700, and a restart of the count
 * after LteTimeout, or after 600 once MQTT got through. Waits go through the clock seam.
 */
#include <cstdio>

#include "cellular/cellular_internal.h"
#include "cellular/identity.h"
#include "cellular/lte.h"
#include "cellular/lte_state.h"
#include "cloud/mqtt_session.h"
#include "core/config.h"
#include "core/thread.h"
#include "core/utils.h"
#include "platform/host/os/iot_os.h"

extern "C" int get_factory_mode(void);

namespace {

using cellular::lte_state;

constexpr int kCsqDivider = 10;
constexpr int kToggles[] = {300, 500, 800, 1100, 1400, 1700};
constexpr int kRestartAfterMqtt = 600;

void redial() {
    free_mqtt();
    release_lte();
    init_lte();
    int one = 1;
    lte_state().reg_cs_ok.compare_exchange_strong(one, 2);
    std::printf("%d/%s --registered isp success, dial network.\n", __LINE__, __func__);
}

bool is_toggle(int count) {
    for (int t : kToggles)
        if (count == t)
            return true;
    return false;
}

void *sim_check_thread(void *) {
    Thread_set_name("sim check");
    check_sim_handle();
    return nullptr;
}

thread_type check_sim_thread = 0;

} // namespace

extern "C" {

int check_lte_network(void) {
    cellular::LteState &s = lte_state();
    int csq = s.csq_check_count.load() + 1;
    if (csq > kCsqDivider) {
        s.csq_check_count = 0;
        load_csq();
    } else {
        s.csq_check_count = csq;
    }
    if (get_factory_mode() == 1)
        return 0;
    if (get_workingMode() != 1) {
        if (get_TestMode() != 1) {
            std::printf(" waiting activity");
            return 0;
        }
        std::printf(" test mode");
    }
    if (s.gLte_Status.load() == 1) {
        s.invalid_count = 0;
        return 1;
    }
    int count = s.invalid_count.load();
    bool dialled = false;
    if (count != 0) {
        if (count % 5 == 4)
            std::printf("lte:invalid_count %d\n", count);
        if (count == 3 || count % 20 == 19) {
            redial();
            dialled = true;
        }
    }
    if (!dialled && s.reg_cs_ok.load() == 1)
        redial();
    count = ++s.invalid_count;
    if (is_toggle(count)) {
        std::printf("%d/%s -- airplane on off re init lte \n", __LINE__, __func__);
        release_lte();
        network_set_airplane_on();
        iot_sleep(2);
        network_set_airplane_off();
        iot_sleep(5);
    }
    int limit = get_lte_reboot_timeout();
    if (limit < count || (s.lte_dial_success.load() == 1 && count > kRestartAfterMqtt))
        s.invalid_count = 0;
    return 0;
}

void check_sim_handle(void) {
    std::printf("%s entry.\n", __func__);
    char iccid[32] = {};
    if (get_iccid(iccid) > 0) {
        std::printf("%s get_iccid.1 success .\n", __func__);
        return;
    }
    std::printf("%s start airplane on.\n", __func__);
    network_set_airplane_on();
    iot_sleep(2);
    std::printf("%s start airplane off.\n", __func__);
    network_set_airplane_off();
    iot_sleep(2);
    if (get_iccid(iccid) > 0) {
        std::printf("%s get_iccid.2 success .\n", __func__);
        return;
    }
    std::printf("%s get iccid failed. reboot now.\n", __func__);
    reboot_system_now();
}

void wakeup_check_sim_online(void) { check_sim_thread = Thread_start(sim_check_thread, nullptr); }

} // extern "C"
