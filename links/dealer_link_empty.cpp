/*
 * The dealer link's factory side. The factory test itself does nothing until the dealer link
 * messages land: the dispatcher frees every frame the dealer port receives so its pool never
 * runs dry, and the factory mode stays off. The network LED is real.
 */
#include <fcntl.h>
#include <unistd.h>

#include "core/device_io.h"
#include "core/device_table.h"
#include "core/log.h"
#include "links/dealer_link.h"
#include "links/link_api.h"
#include "links/worker.h"

extern "C" {

void dev_ECU_recv_handler(const uint8_t *, int) {}

void *factory_uart_handle_loop(void *arg) {
    links::EcuPool &pool = links::ecu_pool();
    while (links::keep_running(arg)) {
        uint32_t len = 0;
        int idx = pool.take_ready(2000, &len);
        if (idx < 0)
            continue;
        dmsg("%d/%s dealer frame of %u bytes dropped: no factory dispatcher\n", __LINE__, __func__, unsigned(len));
        pool.free_buf(idx);
    }
    return nullptr;
}

void set_net_led(void) {
    int fd = iot_open_device("/sys/bus/platform/drivers/ledctrl/net_led", O_WRONLY | O_TRUNC);
    if (fd < 0)
        return;
    if (write(fd, "1", 1) != 1)
        zenta_log(0, "%d/%s net_led write failed\n", __LINE__, __func__);
    close(fd);
}

} // extern "C"
