/*
 * The switch phase of the BLE chip update: on /dev/ttyHSL2, taken over from the BLE/MCU link,
 * the box asks the chip's application whether it is alive, asks it to restart into its
 * bootloader, and pings the bootloader.
 *
 * Thread: a receive thread (one per open of the port, ended by the close or by the next open)
 * reads one byte at a time with a 1 s wait into the 64-byte answer buffer; a wait that passes
 * without a byte while bytes are buffered marks the answer complete and wakes the requester.
 * The buffer, its length and the ready mark are under one mutex.
 */
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "core/log.h"
#include "core/thread.h"
#include "links/link_api.h"
#include "links/serial_port.h"
#include "platform/host/os/iot_os.h"
#include "update/dfu.h"

namespace {

constexpr uint32_t kAnswerCap = 64;
constexpr uint32_t kAnswerWaitMs = 2000;
constexpr int kTries = 3;

links::SerialPort &hDfuCom = *new links::SerialPort("/dev/ttyHSL2", B38400);
std::atomic<uint32_t> port_generation{0};

std::mutex dfu_mu;
std::condition_variable request_dfu_cond;
uint8_t dfu_recvbuf[kAnswerCap];
uint32_t dfu_recvbuf_len = 0;
bool answer_ready = false;

const uint8_t kAppAlive[] = {0x5E, 0x00, 0x07, 0x20, 0x01, 0x0C, 0xC0};
const uint8_t kAppToBoot[] = {0x5E, 0x00, 0x07, 0x54, 0x01, 0x0C, 0xE7};
const uint8_t kBootPing[] = {0x09, 0x01, 0xC0};
const uint8_t kBootAbort[] = {0x0C, 0xC0};

/* Sends a request; true when the answer has at least index + 1 bytes and byte index is value. */
bool answer_has(const uint8_t *req, int len, uint32_t index, uint8_t value) {
    uint8_t answer[kAnswerCap];
    int n = request_dfu_data(req, len, answer);
    return n > int(index) && answer[index] == value;
}

/* Opens the port at the link's speed and starts its receive thread. */
bool open_with_reader() {
    if (!OpenDfuCom(mcu_baud)) {
        dmsg("%d/%s open com failed.\n", __LINE__, __func__);
        return false;
    }
    uint32_t gen = port_generation.load();
    if (!Thread_start(dfu_uart_recv_loop, reinterpret_cast<void *>(uintptr_t(gen)))) {
        CloseDfuCom();
        return false;
    }
    return true;
}

} // namespace

extern "C" {

int OpenDfuCom(int baud) {
    hDfuCom.set_speed(baud == 115200 ? B115200 : B38400);
    port_generation.fetch_add(1);
    return hDfuCom.open() ? 1 : 0;
}

int CloseDfuCom(void) {
    port_generation.fetch_add(1);
    hDfuCom.close();
    return 1;
}

int write_dfucom(const uint8_t *data, int len) { return hDfuCom.write(data, len); }

int read_dfu_byte(uint8_t *buf, int seconds) { return hDfuCom.read_byte(buf, uint32_t(seconds) * 1000u); }

void *dfu_uart_recv_loop(void *arg) {
    Thread_set_name("DFU receive");
    const uint32_t gen = uint32_t(reinterpret_cast<uintptr_t>(arg));
    while (hDfuCom.is_open() && port_generation.load() == gen) {
        uint8_t b = 0;
        bool got = read_dfu_byte(&b, 1) == 1;
        std::lock_guard<std::mutex> lk(dfu_mu);
        if (got) {
            if (dfu_recvbuf_len < kAnswerCap) dfu_recvbuf[dfu_recvbuf_len++] = b;
        } else if (dfu_recvbuf_len > 0 && !answer_ready) {
            answer_ready = true;
            request_dfu_cond.notify_all();
        }
    }
    return nullptr;
}

int request_dfu_data(const uint8_t *data, int len, uint8_t *answer) {
    if (!data || !answer || len <= 0) return 0;
    {
        std::lock_guard<std::mutex> lk(dfu_mu);
        dfu_recvbuf_len = 0;
        answer_ready = false;
    }
    if (write_dfucom(data, len) < len) {
        dmsg("%d/%s write_com data .\n", __LINE__, __func__);
        return 0;
    }
    std::unique_lock<std::mutex> lk(dfu_mu);
    if (!request_dfu_cond.wait_for(lk, std::chrono::milliseconds(kAnswerWaitMs), [] { return answer_ready; })) {
        dmsg("----%d/%s---wait cond faild----\n", __LINE__, __func__);
        return 0;
    }
    std::memcpy(answer, dfu_recvbuf, dfu_recvbuf_len);
    return int(dfu_recvbuf_len);
}

int check_mcu_app_version(void) { return answer_has(kAppAlive, sizeof kAppAlive, 3, 0xB0) ? 1 : 0; }
int call_mcu_switch_to_boot(void) { return answer_has(kAppToBoot, sizeof kAppToBoot, 3, 0xD4) ? 1 : 0; }
int check_mcu_boot_mode(void) { return answer_has(kBootPing, sizeof kBootPing, 1, 0x09) ? 1 : 0; }

int reset_dfu_boot_to_app(void) {
    uint8_t answer[kAnswerCap];
    int n = request_dfu_data(kBootAbort, sizeof kBootAbort, answer);
    if (n > 1 && answer[1] == 0x09) dmsg("%d/%s reset_dfu_boot_to_app success.\n", __LINE__, __func__);
    return n > 0 ? 1 : 0;
}

int switch_mcu_to_boot(void) {
    mcu_set_dfu_uart_status(1);
    CloseMCUCom();
    iot_sleep(1);
    if (!open_with_reader()) return 0;
    iot_sleep(1);

    bool alive = false;
    for (int i = 0; i < kTries && !alive; ++i) alive = check_mcu_app_version() == 1;
    if (!alive) {
        /* perhaps the chip already runs its bootloader: send it back to the application */
        CloseDfuCom();
        iot_sleep(3);
        if (open_with_reader()) {
            reset_dfu_boot_to_app();
            CloseDfuCom();
        }
        dmsg("%d/%s reset_dfu_boot_to_app,try again.\n", __LINE__, __func__);
        return 0;
    }
    for (int i = 0; i < kTries; ++i)
        if (call_mcu_switch_to_boot() == 1) break;

    CloseDfuCom();
    iot_sleep(3);
    if (!open_with_reader()) return 0;
    for (int i = 0; i < kTries; ++i) {
        if (check_mcu_boot_mode() == 1) {
            CloseDfuCom();
            return 1;
        }
    }
    CloseDfuCom();
    dmsg("%d/%s check_mcu_boot_mode failed.\n", __LINE__, __func__);
    return 0;
}

} // extern "C"
