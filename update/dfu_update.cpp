/*
 * The BLE chip update (uart_mcu_update): switch the chip to its bootloader, send the package,
 * and give the port back. A failed transfer sends the bootloader abort, so the chip runs its
 * application again. Whatever the outcome, the DFU port is closed and the BLE/MCU link's port
 * is opened again (if the chip's side is away then, as soon as it is back), so the phone app's
 * road through the chip comes back without a restart. One update at a time.
 */
#include <cstring>
#include <mutex>
#include <string>

#include "core/log.h"
#include "links/link_api.h"
#include "platform/host/os/iot_os.h"
#include "update/dfu.h"
#include "update/signature.h"

namespace {
constexpr int kSwitchTries = 3;
constexpr uint32_t kRestartPauseSeconds = 5;
std::mutex update_mu;
} // namespace

extern "C" {

void delay_connect(void) { iot_sleep(kRestartPauseSeconds); }

int uart_mcu_update(const char *port, const char *package) {
    std::lock_guard<std::mutex> one(update_mu);
    /* With a provisioned key the package is flashed only when its signature (package.sig)
     * verifies; a refusal leaves the chip and the link as they are. */
    if (package && update::check_file_signature(package, std::string(package) + ".sig") == update::SigVerdict::kRefused) {
        dmsg("%d/%s ___ err_code:%d _____\r\n", __LINE__, __func__, 1);
        return 1;
    }
    for (int i = 1; i <= kSwitchTries; ++i) {
        if (switch_mcu_to_boot()) {
            dmsg("%d/%s switch_mcu_to_boot success.\n", __LINE__, __func__);
            break;
        }
        dmsg("%d/%s switch_mcu_to_boot try %d.\n", __LINE__, __func__, i);
        iot_sleep(1);
    }

    int err = 1;
    uart_drv_t drv{};
    drv.tty_fd = -1;
    if (!port || std::strlen(port) > DFU_PORT_NAME_MAX) {
        logger_error("Invalid TTY port!");
    } else {
        std::memcpy(drv.p_PortName, port, std::strlen(port) + 1);
        err = uart_slip_open(&drv);
        if (err == 0) err = dfu_send_package(&drv, package);
        if (err != 0 && drv.tty_fd >= 0) {
            /* a failed transfer leaves the chip in its bootloader, deaf to the link's frames:
             * the abort sends it back to the application it still holds */
            static const uint8_t kAbort[] = {0x0C};
            if (uart_slip_send(&drv, kAbort, sizeof kAbort) == 0)
                dmsg("%d/%s bootloader abort sent after the failed transfer.\n", __LINE__, __func__);
        }
        if (drv.tty_fd >= 0 && uart_slip_close(&drv) != 0) logger_error("Cannot close TTY port!");
    }

    /* the BLE/MCU link takes its port back through its own open path */
    if (!ReopenMCUCom()) dmsg("%d/%s BLE/MCU port not reopened.\n", __LINE__, __func__);
    mcu_set_dfu_uart_status(0);
    dmsg("%d/%s ___ err_code:%d _____\r\n", __LINE__, __func__, err);
    return err;
}

} // extern "C"
