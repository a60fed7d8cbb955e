/*
 * Brings up the simulated modem, the clock seam, the device table and the data call in that order,
 * and takes the session down before the seam and the modem. When the modem does not start, the
 * constructor returns early and ready_ stays false.
 */
#include "session_bench.h"

#include <chrono>
#include <thread>

#include "box/device_table.h"
#include "cellular/identity.h"
#include "cellular/lte.h"
#include "cloud/mqtt_session.h"
#include "lib/zt_common_api/zt_common_api.h"
#include "platform/host/os/iot_os.h"

namespace cloud_test {
namespace {
void no_sleep(uint32_t) { std::this_thread::yield(); }
const IotClockSeam kNoSleep{nullptr, nullptr, no_sleep};
} // namespace

SessionBench::SessionBench(const std::string &extra_ini) : box_(extra_ini), world_(box_.root().path()) {
    if (!world_.start({"modem"}) || !world_.peer("modem"))
        return;
    iot_clock_set_seam(&kNoSleep);
    dev_opencpu_register(&dev_opencpu);
    ZT_WWAN_Initialize();
    init_lte_common();
    ready_ = data_call_up();
}

SessionBench::~SessionBench() {
    free_mqtt();
    iot_clock_set_seam(nullptr);
    world_.stop();
}

bool SessionBench::data_call_up() {
    if (get_lte_data_status() != 1)
        init_lte();
    // Waits up to about five seconds. These are real sleeps, since the seam only shortens those
    // made through the clock functions; without them the 500 tries would pass at once.
    for (int i = 0; i < 500 && get_lte_data_status() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return get_lte_data_status() == 1;
}

} // namespace cloud_test
