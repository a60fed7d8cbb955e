/*
 * The bootloaders on the simulated bike bus: the display (0x03) and the motor controller
 * (0x01, a K20 or an HX40) reached from node 0xAA, and the GD32 MCU (0x08) reached from the
 * box (0x06); plus the two answers the box waits for around a controller update (the
 * display's slave/master mode 0xFF12 and pack 1's standby time 0xF533).
 *
 * Each unit has a flash model (boot_flash.h) and a mode: application or bootloader. The enter
 * command (0x0007, 20 00) moves it to its bootloader, where it erases sectors, programs
 * blocks, checks the image CRC and starts the application only over a valid image. Faults
 * are set per unit through control verbs (docs/bootloaders.md): a wrong version, state
 * queries answered "still in the application" after the enter command, a sector whose erase
 * fails, a block whose write fails, a CRC check that fails, start commands refused, mode and
 * standby answers refused, answers cut to their first payload byte, every answer sent twice
 * a few milliseconds apart; "no answer" is the
 * bike's "silence <node>". Owned by the bike peer, which serialises access.
 */
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/bike/boot_flash.h"

namespace sim {

using Bytes = std::vector<uint8_t>;

struct BootUnit {
    enum class Mode : uint8_t { app, boot };

    BootUnit(const char *name, uint8_t node, uint8_t peer, const FlashGeometry &g) : name(name), node(node), peer(peer), flash(g) {}

    const char *name;
    uint8_t node; /* its bus address */
    uint8_t peer; /* the address it answers in bootloader sessions */
    BootFlash flash;
    Mode mode = Mode::app;
    bool crc_checked = false; /* a CRC check passed since the last write */
    uint32_t writes = 0, erases = 0, enters = 0;

    /* faults */
    uint8_t version = 2;
    uint32_t app_state_answers = 0; /* state queries answered 1 after an enter */
    int32_t fail_sector = -1;
    int32_t fail_block = -1;
    bool bad_crc = false;
    uint32_t refuse_start = 0; /* start commands answered 2 */
    uint32_t twice_ms = 0;     /* every answer sent again this many ms later (0: once) */

    uint32_t pending_app_answers = 0;

    void reset_faults();
};

class Bootloaders {
public:
    Bootloaders();

    /* true when the frame is for a bootloader (or one of the update answers); its answers are
     * appended to out. */
    bool answer(const uint8_t *f, size_t len, std::vector<Bytes> &out);
    /* After answer(): ms after which the same answers go out once more (0: not repeated). */
    uint32_t repeat_ms() const { return repeat_ms_; }
    /* While the GD32 runs its bootloader it bridges nothing. */
    bool gd32_in_bootloader() const { return gd32_.mode == BootUnit::Mode::boot; }
    /* "boot ..." control verbs (words after "boot"). */
    std::string control(const std::vector<std::string> &args);

    BootUnit &display() { return display_; }
    BootUnit &motor() { return motor_is_hx40_ ? hx40_ : k20_; }
    BootUnit &gd32() { return gd32_; }
    bool motor_is_hx40() const { return motor_is_hx40_; }
    void reset();

private:
    BootUnit *unit_by_name(const std::string &n);
    bool claim(const uint8_t *f, size_t len, std::vector<Bytes> &out);
    void unit_answer(BootUnit &u, const uint8_t *f, size_t len, std::vector<Bytes> &out);

    BootUnit display_, k20_, hx40_, gd32_;
    bool motor_is_hx40_ = false;
    uint8_t display_mode_ = 0; /* 1 slave, 0 master */
    uint32_t aux_refuse_ = 0;    /* mode and standby answers with the wrong value */
    uint32_t short_answers_ = 0; /* answers cut to one payload byte */
    uint32_t repeat_ms_ = 0;
};

} // namespace sim
