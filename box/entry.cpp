/*
 * call_iotmain: the launcher's thread enters here and never leaves. It records the running
 * slot, registers the device table and the four receive callbacks, runs the start-up through
 * the table's init slot and then becomes the supervision loop (one pass a second).
 *
 * State: the slot code (atomic, written here, read by the exported getter).
 */
#include "box/entry.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "box/device_table.h"
#include "cellular/lte.h"
#include "cloud/cloud_pool.h"
#include "cloud/mqtt_session.h"
#include "core/log.h"
#include "links/bike_state.h"
#include "links/gd32_table.h"
#include "platform/host/os/iot_os.h"
#include "update/slot_names.h"

extern "C" {
/* Receive callbacks of the dealer and BLE/MCU links. */
void dev_ECU_recv_handler(const uint8_t *frame, int len);
void dev_bluetooth_recv_handler(const uint8_t *frame, int len);
}

namespace {
std::atomic<int> g_slot{IOT_SLOT_UNKNOWN};

/* Passes between two daily cleanups (the first one comes one pass earlier). */
constexpr int kCleanupPasses = 86400;
} // namespace

namespace iot_entry {

int slot_code(const char *path) {
    switch (slots::slot_named(path)) {
    case slots::Slot::main: return IOT_SLOT_MAIN;
    case slots::Slot::ex: return IOT_SLOT_EX;
    case slots::Slot::none: break;
    }
    return IOT_SLOT_UNKNOWN;
}

void record_running_slot(const char *path) { g_slot.store(slot_code(path)); }

const Supervisor::Checks Supervisor::kDefault = {
    [] { check_sys_status(); },
    [] { check_lte_network(); },
    [] { check_mqqt_connected(); },
    [] { check_disk_statfs(); },
    [] { clean_dir_log(); },
};

bool Supervisor::pass() {
    checks_.bike_status();
    ++counter_;
    checks_.lte();
    checks_.mqtt();
    checks_.disk();
    iot_sleep(1);
    if (counter_ > kCleanupPasses) {
        checks_.cleanup();
        counter_ = 0;
        return true;
    }
    return false;
}

} // namespace iot_entry

extern "C" {

int get_lib_load_iotsvr_name_type(void) { return g_slot.load(std::memory_order_relaxed); }

void call_iotmain(const char *path) {
    g_slot.store(IOT_SLOT_UNKNOWN);
    if (!path) {
        printf("call_iotmain error .");
        fflush(stdout);
        exit(0);
    }
    if (!iot_root_ready()) {
        fprintf(stderr, "call_iotmain: IOT_ROOT must name the sandbox root directory of this host "
                        "build (now \"%s\"); refusing to start\n", iot_root());
        exit(2);
    }
    iot_entry::record_running_slot(path);
    printf("Runing lib:%s,nt[%d]\n", path, g_slot.load());
    fflush(stdout);

    dev_opencpu_register(&dev_opencpu);
    dev_mqtt_recv_register(dev_yun_recv_handler);
    dev_GD32_recv_register(dev_GD32_recv_handler);
    dev_ECU_recv_register(dev_ECU_recv_handler);
    dev_bluetooth_recv_register(dev_bluetooth_recv_handler);
    dev_opencpu_init();

    iot_entry::Supervisor supervisor;
    for (;;)
        supervisor.pass();
}

} // extern "C"
