/*
 * The start-up sequence all_init and the bike-side start init_iot, both in their fixed order.
 * all_init runs once, on the launcher's thread, before the supervision loop; every step it
 * starts owns its threads. In radio calibration mode (the RAM flag file holds 1) the sequence
 * stops after the cloud queue and idles forever, before any signal, network or MQTT set-up.
 *
 * State: init_success (atomic; set once the time-sync start has passed) and the step observer
 * that tests install to watch the order.
 */
#include <atomic>
#include <cstdio>
#include <unistd.h>

#include "box/entry.h"
#include "cellular/identity.h"
#include "cellular/lte.h"
#include "cloud/mqtt_session.h"
#include "core/companion.h"
#include "core/config.h"
#include "core/log.h"
#include "core/utils.h"
#include "core/version.h"
#include "gnss/gnss.h"
#include "links/ble_link.h"
#include "motion/motion.h"
#include "platform/host/os/iot_os.h"
#include "update/update.h"

extern "C" {
/* Bike links, BLE worker and cloud queue starts. */
int init_mcu_usart(void);
int init_lock_usart(void);
int init_factory_usart(void);
int init_corvan_handle(void);
void init_rb200x(void);
void load_sntp(void);
void check_default_nv(void);
}

namespace {
std::atomic<int> g_init_success{0};
std::atomic<iot_entry::StepObserver> g_observer{nullptr};

void step(const char *name) {
    if (iot_entry::StepObserver fn = g_observer.load())
        fn(name);
}

/* The radio calibration idle loop: nothing else of the box runs. */
[[noreturn]] void calibration_idle() {
    for (;;) {
        iot_sleep(1);
        printf(" \r\n----------lte calibration ...\r");
        fflush(stdout);
    }
}

void load_auth_data_from_file() {
    uint8_t auth[128];
    if (load_auth_data(auth, sizeof auth) > 0)
        mlog(2, "%d/%s  restore auth from file\r\n", __LINE__, __func__);
}
} // namespace

namespace iot_entry {
void set_step_observer(StepObserver fn) { g_observer.store(fn); }
} // namespace iot_entry

extern "C" {

int get_init_success(void) { return g_init_success.load(std::memory_order_relaxed); }

int factory_test_init(void) {
    printf("%d/%s **************** factory test init ****************\n", __LINE__, __func__);
    return 1;
}

int init_iot(const void *arg) {
    (void)arg;
    step("gpio");
    init_lte_gpio();
    init_lna_gpio();
    init_can_gpio();
    sensor_mdm_init();
    step("mcu_usart");
    if (init_mcu_usart() != 1) {
        printf("## init_mcu_usart failed\r");
        fflush(stdout);
        return 0;
    }
    step("bike_links");
    int ret = init_lock_usart();
    ret |= init_factory_usart();
    ret |= init_corvan_ecu();
    ret |= mcu_bt_init();
    ret |= init_gps();
    ret |= init_rb200();
    if (ret == 1) {
        printf("%s/%s SDK Version:%s\n", __DATE__, __TIME__, IOT_SDK_VERSION);
        return 1;
    }
    printf("## ret != IOT_SUCCESS\r");
    return 0;
}

int init_iotsdk(void) { return init_iot(nullptr); }

int init_rb200(void) { return 1; }

int free_iot(void) {
    mcu_bt_deinit();
    return 1;
}

void init_delay(void) {
    int level = get_sensor_level();
    if (level >= 0 && level <= 9)
        iot_set_measure_gsensor(level, 10, 60);
    int got = 0, threshold = 0, duration = 0;
    int ret = iot_get_measure_gsensor(&got, &threshold, &duration);
    printf("iot_get_measure_gsensor: %d - %d/%d/%d\n", ret, got, threshold, duration);
}

void disable_oom_score_adj(void) {
#ifdef IOT_HOST_BUILD
    /* The sandbox has no per-process directories; give the command one to write into. */
    char dir[32];
    snprintf(dir, sizeof dir, "/proc/%d", (int)getpid());
    iot_mkdirs(dir);
#endif
    char cmd[64];
    snprintf(cmd, sizeof cmd, "echo '-17' > /proc/%d/oom_adj", (int)getpid());
    execute_cmd_ignore_output(cmd);
}

int all_init(void) {
    printf("IoT Version:%s\r\nLoad ...\r\n", IOT_APP_VERSION);
    fflush(stdout);
    step("log");
    mLogInit(2, 1);
    mLogInit(2, 2);
    iot_log_init(2, 2);
    step("iotsdk");
    init_iotsdk();
    step("factory_test");
    factory_test_init();
    step("iotconfig");
    init_iotconfig();
    step("corvan_handle");
    init_corvan_handle();
    if (get_lte_ftm_mode() == 1)
        calibration_idle();
    step("platform_sig");
    init_platform_sig();
    step("lte");
    init_lte_common();
    init_lte();
    step("mqtt");
    init_mqtt();
    step("rb200x");
    init_rb200x();
    step("sntp");
    load_sntp();
    step("delay");
    init_delay();
    g_init_success.store(1);
    step("clean_log");
    clean_dir_log();
    step("auth");
    load_auth_data_from_file();
    step("identity");
    load_sn_info();
    load_csq();
    check_default_nv();
    step("oom");
    disable_oom_score_adj();
    step("app_init_success");
    execute_command("app_init_success");
    fflush(stdout);
    return 0;
}

} // extern "C"
