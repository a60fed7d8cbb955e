/* Serial self-update commands (see update/serial_upgrade.h). */
#include "update/serial_upgrade.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "cloud/cloud_commands.h"
#include "core/byte_io.h"
#include "core/config.h"
#include "core/device_table.h"
#include "core/utils.h"
#include "links/frame.h"
#include "update/firmware_images.h"
#include "update/lib_slot.h"
#include "update/signature.h"
#include "update/update.h"

extern "C" {
firmware_info_t firmware_info;
firmware_info_t *get_firmware_info(void) { return &firmware_info; }
}

namespace {

/* Write command: offset 8 total length (le32), 12 data length (le16), data from 14. */
constexpr int kWriteTotalAt = 8;
constexpr int kWriteLenAt = 12;
constexpr int kWriteDataAt = 14;

void answer(int link, const uint8_t *frame, uint8_t result) {
    const uint8_t payload[2] = {result, 0x00};
    uint8_t out[12];
    size_t n = links::frame_build(out, sizeof out, frame[FRAME_OFF_SRC], frame[FRAME_OFF_DST],
                                  iot::get_le16(frame, FRAME_OFF_ID), payload, sizeof payload);
    switch (link) {
    case 0: dev_send_to_ECU(out, int(n)); break;
    case 1: dev_send_to_GD32(out, int(n)); break;
    case 2: dev_send_to_bluetooth(out, int(n)); break;
    default: break;
    }
}

void empty_buffer() {
    firmware_info.received_len = 0;
    firmware_info.total_len = 0;
}

/* The transfer between a start command and its end. Commands run on the GD32 handler thread;
 * the watcher thread ends a transfer whose peer went silent. Both hold g_mu. */
/* the watcher lives as long as the process: never destroyed at exit */
std::mutex &g_mu = *new std::mutex;
std::condition_variable &g_cv = *new std::condition_variable;
bool g_active = false;
bool g_watcher = false;
std::chrono::steady_clock::time_point g_last;
uint32_t g_idle_ms = 30000;

/* Every transfer that does not end in a restart ends here: update mode off, so the bike
 * polling and the handlers come back. g_mu held. */
void end_transfer(const char *why) {
    empty_buffer();
    if (!g_active) return;
    g_active = false;
    set_ota_mode(0);
    printf("## serial self-update ended: %s; update mode off\r\n", why);
}

void watch() {
    std::unique_lock<std::mutex> lk(g_mu);
    for (;;) {
        if (!g_active) {
            g_cv.wait(lk);
            continue;
        }
        const auto deadline = g_last + std::chrono::milliseconds(g_idle_ms);
        if (g_cv.wait_until(lk, deadline) == std::cv_status::timeout && g_active &&
            std::chrono::steady_clock::now() >= g_last + std::chrono::milliseconds(g_idle_ms))
            end_transfer("abandoned, no command from the peer");
    }
}

/* A command of a transfer: the peer is alive. g_mu held. */
void touched() {
    g_last = std::chrono::steady_clock::now();
    if (!g_watcher) {
        g_watcher = true;
        std::thread(watch).detach();
    }
    g_cv.notify_all();
}

/* Appends one piece; false (nothing stored) when its data runs past the frame or the area. */
bool write_piece(const uint8_t *frame, int end) {
    if (end < kWriteDataAt) {
        printf("## firmware write of %d bytes: no room for its head\r\n", end);
        return false;
    }
    const uint32_t total = iot::get_le32(frame, kWriteTotalAt);
    const uint32_t n = iot::get_le16(frame, kWriteLenAt);
    if (n > uint32_t(end - kWriteDataAt)) {
        printf("## firmware write of %u bytes refused: the frame holds %d\r\n", unsigned(n), end - kWriteDataAt);
        return false;
    }
    if (n > FIRMWARE_AREA_SIZE - firmware_info.received_len) {
        printf("## firmware write refused: %u + %u bytes pass the %u-byte area\r\n", unsigned(firmware_info.received_len),
               unsigned(n), FIRMWARE_AREA_SIZE);
        return false;
    }
    firmware_info.total_len = total;
    memcpy(firmware_info.data + firmware_info.received_len, frame + kWriteDataAt, n);
    firmware_info.received_len += n;
    printf("## firmware_info_len =%d \r\n", int(firmware_info.received_len));
    return true;
}

/* With a key provisioned, the library (the image without its CRC) must be signed by the bytes
 * written after the image: received beyond total, exactly 64 of them. Without a key whatever
 * follows the image is ignored. */
bool signature_allows(uint32_t total) {
    const uint32_t after = firmware_info.received_len - total;
    const uint8_t *sig = after ? firmware_info.data + total : nullptr;
    return update::check_signature(firmware_info.data, total - 4, sig, after, "the serial image") !=
           update::SigVerdict::kRefused;
}

/* The check: CRC of the received image, its signature, then the install. */
uint8_t check_and_install() {
    const uint32_t total = firmware_info.total_len;
    printf("firmware total len: %u\r\n", unsigned(total));
    uint8_t result = OPENCPU_RESULT_FAILED;
    if (total <= 4 || total > firmware_info.received_len) {
        printf("\r\n ## FirmWareCRC check failed \r");
        printf("## %u bytes announced, %u received\r\n", unsigned(total), unsigned(firmware_info.received_len));
    } else if (iot::get_le32(firmware_info.data, total - 4) !=
               CRCCCITT8bit(firmware_info.data, total - 4, 0xFFFFFFFFu, 0)) {
        printf("\r\n ## FirmWareCRC check failed \r");
    } else {
        printf("\r\n ## FirmWareCRC OK \r");
        if (signature_allows(total)) {
            const char *slot = update::choose_slot();
            printf("save_file -> %s\r\n", slot);
            if (update::install_bytes(firmware_info.data, total - 4, slot)) result = OPENCPU_RESULT_OK;
        }
    }
    empty_buffer();
    return result;
}

} // namespace

namespace update {
void set_serial_idle_ms(uint32_t ms) {
    std::lock_guard<std::mutex> lk(g_mu);
    g_idle_ms = ms;
    g_cv.notify_all();
}
} // namespace update

extern "C" int handle_opencpu_upgrade_task(int link, const uint8_t *frame, int frame_length) {
    if (!frame || frame_length < int(FRAME_OVERHEAD) + 1) return 0;
    /* the payload ends where its declared length or the received bytes end, whichever is first */
    int end = FRAME_OFF_PAYLOAD + int(iot::get_le16(frame, FRAME_OFF_LEN));
    if (end > frame_length - 3) end = frame_length - 3;
    std::lock_guard<std::mutex> lk(g_mu);
    switch (frame[FRAME_OFF_PAYLOAD]) {
    case OPENCPU_CMD_START:
        memset(&firmware_info, 0, sizeof firmware_info);
        g_active = true;
        set_ota_mode(1);
        touched();
        answer(link, frame, OPENCPU_RESULT_STARTED);
        break;
    case OPENCPU_CMD_WRITE:
        if (!g_active) {
            printf("## firmware write without a start command refused\r\n");
            answer(link, frame, OPENCPU_RESULT_FAILED);
        } else if (!write_piece(frame, end)) {
            end_transfer("a write was refused");
            answer(link, frame, OPENCPU_RESULT_FAILED);
        } else {
            touched();
            if (firmware_info.received_len % OPENCPU_ANSWER_EVERY == 0) answer(link, frame, OPENCPU_RESULT_OK);
        }
        break;
    case OPENCPU_CMD_CHECK: {
        const uint8_t result = check_and_install();
        /* a good check waits for its restart command (or the watcher); a failed one ends here */
        if (result == OPENCPU_RESULT_OK)
            touched();
        else
            end_transfer("the check failed");
        answer(link, frame, result);
        break;
    }
    case OPENCPU_CMD_RESTART:
        set_systerm_backup(1);
        printf("ready to restart \r");
        reboot_system();
        answer(link, frame, OPENCPU_RESULT_RESTARTING);
        break;
    default:
        break;
    }
    return 0;
}
