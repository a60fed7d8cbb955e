/*
 * The simulated BLE chip on the box's BLE/MCU link (<root>/dev/ttyHSL2), peer "ble", with the
 * phone app behind it (phone_app.h, peer "app").
 *
 * Thread: one reader takes what the box writes and hands the bytes to the chip's current mode.
 * The application mode (the only one so far; a bootloader mode plugs in through set_mode)
 * splits the bytes with ChipLexer and records every item: "AT>" packages are unwrapped and
 * their frame handed to the phone app; bus frames addressed to the chip are its own queries,
 * answered from settable values (0xf402, 0xf404, 0xf413, 0xf414, 0xf415, 0xf416, 0xf403,
 * 0xf41a) to whoever asked; caret frames are checked and act on the chip (forwarded data goes
 * to the app, disconnect drops the app, reboot restarts the chip). The key-line frames
 * (0xf403 with a payload) drive the simulated bike's power key. The "alive" caret (0x20) is
 * answered 0xB0 and "restart into the bootloader" (0x54 01) 0xD4, after which the DFU
 * bootloader mode (sim/ble/dfu_bootloader.h) takes the bytes. State is under the peer mutex;
 * writes to the box go through the pty's own write lock.
 */
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/ble/chip_lexer.h"
#include "sim/ble/dfu_bootloader.h"
#include "sim/bike/bike_model.h"
#include "sim/world/peer.h"
#include "sim/world/pty_port.h"

namespace sim {

class BleChip;

/* How the chip treats the bytes the box writes (application mode, later a bootloader). */
class ChipMode {
public:
    virtual ~ChipMode() = default;
    virtual const char *name() const = 0;
    virtual void on_bytes(BleChip &chip, const uint8_t *data, size_t len) = 0;
    /* No byte for 100 ms. */
    virtual void on_gap(BleChip &chip) { (void)chip; }
};

struct ChipRecord {
    ChipItem kind;
    Bytes bytes;
};

class BleChip : public Peer {
public:
    BleChip();
    ~BleChip() override;

    std::string name() const override { return "ble"; }
    bool start(const std::string &root) override;
    void stop() override;
    std::string control(const std::vector<std::string> &args) override;
    std::string control_line(const std::string &line) { return control(split_words(line)); }

    /* The chip's values by name (voltage, status, version, mac, connect, eeprom, acc,
     * charging): a number (voltage as u16, others one byte) or "hex:..". false if unknown. */
    bool set(const std::string &key, const std::string &value);
    Bytes value(const std::string &key);
    std::vector<ChipRecord> records();
    /* The valid bus frames among the records (what the box addressed to the chip). */
    std::vector<Bytes> frames();
    void inject(const Bytes &b) { write_to_box(b.data(), b.size()); }
    /* Bytes written to the box that it has not read yet. */
    int unread_by_box() const { return port_.unread_by_box(); }
    /* Every byte the box wrote has been read and handled, its answers written. */
    bool handled_all();
    void clear();
    /* Waits up to wait_ms for a recorded item of this kind (and caret command, when >= 0). */
    bool wait_record(ChipItem kind, int caret_cmd, int wait_ms);
    uint32_t reboots();

    /* Raw bytes to the box (the app's frames, the chip's answers). */
    void write_to_box(const uint8_t *data, size_t len);
    /* Replaces the mode (null: back to the application mode). */
    void set_mode(std::unique_ptr<ChipMode> mode);

    /* The application mode's steps (called by it with the peer unlocked). */
    void on_item(ChipItem kind, const uint8_t *data, size_t len);

    /* The DFU bootloader (docs/bootloaders.md): the application's "restart into the
     * bootloader" caret (0x54 01) starts it; it takes every byte until it restarts the
     * application. */
    bool in_bootloader();
    std::vector<DfuBootloader::Image> dfu_images();
    /* The bootloader's steps (called by its mode with the peer unlocked). */
    void dfu_bytes(const uint8_t *data, size_t len);
    void dfu_gap();

private:
    void reader_loop();
    void answer_query(const uint8_t *f, size_t len);
    void on_caret(const uint8_t *f, size_t len);

    PtyPort port_;
    std::mutex handling_mu_; /* held by the reader from reading input until it is handled */
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::string, Bytes> values_;
    std::vector<ChipRecord> records_;
    std::unique_ptr<ChipMode> mode_;
    std::unique_ptr<ChipMode> app_mode_;
    std::unique_ptr<ChipMode> boot_mode_;
    DfuBootloader dfu_;
    bool in_bootloader_ = false;
    uint32_t reboots_ = 0;
    bool silent_ = false;
    std::atomic<bool> running_{false};
    std::thread reader_;
};

/* The running chip of this process (the phone app sends through it); null when none. Holding
 * the returned lock keeps the chip from stopping. */
BleChip *running_ble_chip(std::unique_lock<std::mutex> &hold);

} // namespace sim
