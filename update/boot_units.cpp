/*
 * The four bootloader units as parameter tables for the stepper (boot_stepper.h), and the
 * named step functions and updaters over them.
 *
 *            node/src   version  state     sectors  erase  blocks x addr step     write  crc    start
 *   display  03 / AA    5 x 2 s  5 x 0.1s  0..119   5x2 s  120 x 0x800 @08004000  5x5 s  3x2 s  sent, not awaited
 *   K20      01 / AA    5 x 2 s  10x 0.1s  1..7     3x2 s  56 x 0x400 words @3E8000 3x2 s 3x2 s  5 x 1 s, value 1
 *   HX40     01 / AA    3 x 2 s  5 x 0.1s  1..7     5x2 s  110 x 0x800 @08005000  3x5 s  3x2 s  5 x 1 s, value 1
 *   GD32     08 / 06    5 x 1 s  10x 0.1s  0..111   3x2 s  112 x 0x400 @08004000  3x2 s  3x2 s  sent, not awaited
 *
 * Display and motor blocks carry 2048 data bytes (K20: 1024 words, each low byte first), GD32
 * blocks 1024 bytes. Success values: version payload byte 0 = 2, state 0, erase/write/CRC 2.
 */
#include <array>

#include "links/frame.h"
#include "update/boot_stepper.h"
#include "update/bootloader.h"

namespace boot {
namespace {

// The result must fit 16 bits of milliseconds, so 65 s is the longest usable wait.
constexpr uint16_t s(int seconds) { return uint16_t(seconds * 1000); }
// Must stay equal to kShortWaitMs in the stepper; any other value below 1000 would be turned into
// a wait of 0 seconds.
constexpr uint16_t kShort = 100;

constexpr const char *kNoAnswer = "not response \r";
// This and the formats below are handed to dmsg with the answer's value as the one argument, so
// each needs exactly one integer conversion. kNoAnswer is printed through "%s" instead.
constexpr const char *kVersionFmt = "bootloader_version =%x \r\n";
constexpr const char *kStateFmt = "bootloader_state =%d \r\n";
constexpr const char *kEraseFmt = "erase_state =%d \r\n";
constexpr const char *kWriteFmt = "firmware_state =%d \r\n";
constexpr const char *kCrcFmt = "crc_state =%d \r\n";
constexpr const char *kAppFmt = "ApplicationState =%d \r\n";

constexpr Await version(int attempts, int seconds) { return {uint8_t(attempts), s(seconds), Expect::version_2, 2, kVersionFmt, kNoAnswer}; }
constexpr Await state(int attempts, const char *missing = kNoAnswer) {
    return {uint8_t(attempts), kShort, Expect::value_eq, 0, kStateFmt, missing};
}
constexpr Await done2(int attempts, int seconds, const char *fmt, const char *missing = kNoAnswer) {
    return {uint8_t(attempts), s(seconds), Expect::value_eq, 2, fmt, missing};
}
constexpr Await app_started(int attempts, int seconds) {
    return {uint8_t(attempts), s(seconds), Expect::value_eq, 1, kAppFmt, kNoAnswer, true};
}
constexpr Await crc_checked(int attempts, int seconds) {
    return {uint8_t(attempts), s(seconds), Expect::value_eq, 2, kCrcFmt, kNoAnswer, true};
}
constexpr Await kNotAwaited{0, 0, Expect::value_eq, 0, nullptr, nullptr};

// The order carries the update: the state query confirms the switch to the bootloader, erase
// precedes send because blank blocks are skipped, and the CRC check must pass before the start.
// The battery request may fail without a sequence message and without stopping the update.
constexpr SequenceStep kDisplaySequence[] = {
    {Action::version, "check_boot_version \r", "check_boot_version err\r", true},
    {Action::bms_out, nullptr, nullptr, false},
    {Action::enter, "switch_display_to_bootloader \r", nullptr, true},
    {Action::state, nullptr, "check_correct_bootloader_state err\r", true},
    {Action::erase, "erase_controller_sectors \r", "erase_controller_sectors err\r", true},
    {Action::send, "send_display_firmware \r", "send_display_firmware err\r", true},
    {Action::crc, "check_display_crc_cmd \r", "check_display_crc_cmd err\r", true},
    {Action::start, "switch_display_to_app \r", nullptr, true},
};

/* K20 and HX40 differ only in the send step's lines. */
constexpr std::array<SequenceStep, 9> motor_sequence(const char *send_announce, const char *send_error) {
    // The display is put into slave mode before the controller enters its bootloader, and a
    // failure there is logged but does not stop the update. No step returns the display to master
    // mode; enable_display_master_mode() is a separate call. The outer braces are for std::array,
    // the inner ones for the array it holds.
    return {{
        {Action::version, "check_boot_version \r", "check_boot_version err\r", true},
        {Action::slave_mode, nullptr, "display enter slave mode err\r", false},
        {Action::bms_out, nullptr, "set_main_BMS_out err\r", false},
        {Action::enter, nullptr, nullptr, true},
        {Action::state, nullptr, "check_correct_bootloader_state err\r", true},
        {Action::erase, "erase_controller_sectors \r", "erase_controller_sectors err\r", true},
        {Action::send, send_announce, send_error, true},
        {Action::crc, "check_crc_cmd \r", "check_crc_cmd err\r", true},
        {Action::start, "switch_to_app \r", "switch_to_app err\r", true},
    }};
}
// The unit tables keep a span over these arrays, not a copy, so they must live as long as the
// units do; namespace scope gives them that.
constexpr auto kK20Sequence = motor_sequence("send_controller_firmware \r", "send_controller_firmware err\r");
constexpr auto kHX40Sequence = motor_sequence("send_HX40_firmware \r", "send_HX40_firmware err\r");

// There are no display or battery requests in this sequence. The start step needs no error line,
// because a start that is not awaited returns success.
constexpr SequenceStep kGd32Sequence[] = {
    {Action::version, "check_boot_version \r", "check_boot_version err\r", true},
    {Action::enter, nullptr, nullptr, true},
    {Action::state, nullptr, "check_bootloader_state err\r", true},
    {Action::erase, "erase_controller_sectors \r", "erase_controller_sectors err\r", true},
    {Action::send, "send_controller_firmware \r", "send_controller_firmware err\r", true},
    {Action::crc, "check_crc_cmd \r", "check_crc_cmd err\r", true},
    {Action::start, "switch_to_app \r", nullptr, true},
};

const Unit kDisplay{
    "display", NODE_DISPLAY, NODE_BOOT,
    version(5, 2), state(5), done2(5, 2, kEraseFmt), done2(5, 5, kWriteFmt), crc_checked(3, 2), kNotAwaited, false,
    0, 119,
    120, 0x08004000, 0x800, 2048, ImageKind::bytes, display_firmware_bin_image, nullptr,
    nullptr, nullptr, "ready send next frame \r",
    kDisplaySequence, "OTA Display OK \r",
};

const Unit kK20{
    "K20", NODE_MOTOR, NODE_BOOT,
    version(5, 2), state(10), done2(3, 2, kEraseFmt), done2(3, 2, kWriteFmt), crc_checked(3, 2), app_started(5, 1), true,
    1, 7,
    56, 0x3E8000, 0x400, 2048, ImageKind::words, nullptr, controller_firmware_bin_image,
    nullptr, nullptr, "ready send next frame \r",
    kK20Sequence, "OTA MC OK \r",
};

const Unit kHX40{
    "HX40", NODE_MOTOR, NODE_BOOT,
    version(3, 2), state(5), done2(5, 2, kEraseFmt), done2(3, 5, kWriteFmt), crc_checked(3, 2), app_started(5, 1), true,
    1, 7,
    110, 0x08005000, 0x800, 2048, ImageKind::bytes, HX40_firmware_bin_image, nullptr,
    nullptr, nullptr, "ready send next frame \r",
    kHX40Sequence, "OTA HX40 OK \r",
};

const Unit kGd32{
    "GD32", NODE_GD32, NODE_BOX,
    version(5, 1), state(10, nullptr), done2(3, 2, kEraseFmt), done2(3, 2, kWriteFmt, "not response  \r"), crc_checked(3, 2),
    kNotAwaited, false,
    0, 111,
    112, 0x08004000, 0x400, 1024, ImageKind::bytes, NBox_GD32_firmware_bin_image, nullptr,
    "erase_gd32_sector %d  \r\n", "block_word %d \r\n", nullptr,
    kGd32Sequence, "OTA GD32 OK \r",
};

// Maps the stepper's bool to the 1 and 0 that the C functions below return.
int step(const Unit &u, Action a) { return run_action(u, a) ? 1 : 0; }

} // namespace

const Unit &unit(UnitId id) {
    switch (id) {
    case UnitId::display: return kDisplay;
    case UnitId::k20: return kK20;
    case UnitId::hx40: return kHX40;
    case UnitId::gd32: return kGd32;
    }
    return kDisplay;
}

/* Auxiliary requests around a controller update: 3 attempts of 2 s each. */
const Request kDisplaySlaveMode{NODE_DISPLAY, NODE_BOOT, 0xFF12, {0x01, 0x00}, {3, s(2), Expect::value_ne, 0, "display_state =%d \r\n", kNoAnswer}};
// The mirror of the slave request: here the display must answer 0, while for slave mode a non-zero
// state passes. The extern declaration in the header is what gives these constants external
// linkage, so that the stepper can use them.
const Request kDisplayMasterMode{NODE_DISPLAY, NODE_BOOT, 0xFF12, {0x00, 0x00}, {3, s(2), Expect::value_eq, 0, "display_state =%d \r\n", kNoAnswer}};
// The payload 58 02 is 0x0258 = 600 with the low byte first, and the answer must carry the same
// 600. Changing one means changing the other.
const Request kMainBmsOut{NODE_BMS1, NODE_BOX, 0xF533, {0x58, 0x02}, {3, s(2), Expect::value_eq, 600, "standby_time =%d \r\n", kNoAnswer}};

} // namespace boot

using boot::Action;

extern "C" {

// These four run a whole sequence and return 1, or 0 once a fatal step has failed. They block the
// calling thread through all the waits.
int UpdateDisplayFirmware(void) { return boot::run_update(boot::kDisplay); }
int Update_CV_Motor_Firmware(void) { return boot::run_update(boot::kK20); }
int Update_HX40_Firmware(void) { return boot::run_update(boot::kHX40); }
int UpdateGd32Firmware(void) { return boot::run_update(boot::kGd32); }

// The single-step functions run one action without the sequence's announce and error lines, and
// nothing checks what ran before. A caller that chains them has to keep the table's order itself.
int check_display_boot_version(void) { return boot::step(boot::kDisplay, Action::version); }
int check_display_bootloader_state(void) { return boot::step(boot::kDisplay, Action::state); }
// Returns 1 after the 100 ms pause whether or not the display switched;
// check_display_bootloader_state() gives the real answer.
int switch_display_to_bootloader(void) { return boot::step(boot::kDisplay, Action::enter); }
int erase_display_sectors(void) { return boot::step(boot::kDisplay, Action::erase); }
int send_display_firmware(void) { return boot::step(boot::kDisplay, Action::send); }
int check_display_crc_cmd(void) { return boot::step(boot::kDisplay, Action::crc); }
// Not awaited: the 1 means the command was sent, not that the application runs.
int switch_display_to_app(void) { return boot::step(boot::kDisplay, Action::start); }

int check_motor_boot_version(void) { return boot::step(boot::kK20, Action::version); }
int check_motor_bootloader_state(void) { return boot::step(boot::kK20, Action::state); }
int switch_motor_to_bootloader(void) { return boot::step(boot::kK20, Action::enter); }
// Despite the general name, this and send_controller_firmware() use the K20 table; the HX40 has
// its own pair below.
int erase_controller_sectors(void) { return boot::step(boot::kK20, Action::erase); }
int send_controller_firmware(void) { return boot::step(boot::kK20, Action::send); }
int check_motor_crc_cmd(void) { return boot::step(boot::kK20, Action::crc); }
// Unlike the display's start, this one waits for an answer of 1, with up to five attempts of 1 s.
int switch_motor_to_app(void) { return boot::step(boot::kK20, Action::start); }

// Queries the same node as the K20 version check, but with three attempts instead of five, so a
// pass does not show which controller is fitted.
int check_HX40_boot_version(void) { return boot::step(boot::kHX40, Action::version); }
int check_HX40_bootloader_state(void) { return boot::step(boot::kHX40, Action::state); }
int switch_HX40_to_bootloader(void) { return boot::step(boot::kHX40, Action::enter); }
// Covers the same sectors 1..7 as the K20 erase, with five attempts per sector instead of three.
int erase_HX40_sectors(void) { return boot::step(boot::kHX40, Action::erase); }
int send_HX40_firmware(void) { return boot::step(boot::kHX40, Action::send); }
int check_HX40_crc_cmd(void) { return boot::step(boot::kHX40, Action::crc); }
int switch_HX40_to_app(void) { return boot::step(boot::kHX40, Action::start); }

int check_gd_boot_version(void) { return boot::step(boot::kGd32, Action::version); }
// Belongs to the GD32 although its name does not say so. Entering the GD32 bootloader and starting
// its application have no single-step function here; UpdateGd32Firmware() runs both.
int check_bootloader_state(void) { return boot::step(boot::kGd32, Action::state); }
int erase_gd32_sectors(void) { return boot::step(boot::kGd32, Action::erase); }
int send_gd32_firmware(void) { return boot::step(boot::kGd32, Action::send); }
int check_gd32_firmware_crc_cmd(void) { return boot::step(boot::kGd32, Action::crc); }

// The three auxiliary requests return 1 when an answer passed its check within three attempts of 2
// s, otherwise 0.
int enable_display_slave_mode(void) { return boot::run_request(boot::kDisplaySlaveMode) ? 1 : 0; }
int enable_display_master_mode(void) { return boot::run_request(boot::kDisplayMasterMode) ? 1 : 0; }
int set_main_BMS_out(void) { return boot::run_request(boot::kMainBmsOut) ? 1 : 0; }

} // extern "C"
