/*
 * The small one-value files beside the INI file: auth.bin, libiot.ini, mode.cfg, the
 * calibration flag in RAM and the three tag files. Every write replaces the file atomically.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/files.h"
#include "platform/host/os/iot_os.h"

namespace {

constexpr const char *kAuthFile = "/iot/conf/auth.bin";
constexpr const char *kLibFile = "/iot/conf/libiot.ini";
constexpr const char *kModeFile = "/etc/mode.cfg";
constexpr const char *kDebugFile = "/media/ram/iotdebug.ini";
constexpr const char *kFocTag = "/iot/conf/foc.tag";
constexpr const char *kLedTag = "/iot/conf/led.tag";
constexpr const char *kBtnLedTag = "/iot/conf/btnled.tag";

/* The decimal number in the first `bytes` bytes of a file; 0 when missing or empty. */
int read_number(const char *path, int bytes) {
    char buf[64];
    // Leaves room for the terminator: a request of 64 or more reads at most 63 bytes.
    if (bytes >= (int)sizeof buf)
        bytes = (int)sizeof buf - 1;
    int n = read_file2buf(path, buf, bytes);
    // A failed read gives 0, so the buffer becomes an empty string and strtol returns 0; a stored
    // 0 and a missing file look the same to the caller.
    buf[n > 0 ? n : 0] = '\0';
    return (int)strtol(buf, nullptr, 10);
}

// Stores the text without its terminator. The text must not be null, because strlen reads it
// first; set_so_libiot tests for that before calling.
int write_text(const char *path, const char *text) {
    return iot_write_file_atomic(path, text, strlen(text));
}

// Any non-zero value is stored as "1". The sync runs even after a failed write, but the result is
// that of the write alone.
int set_tag(const char *path, int on) {
    int r = write_text(path, on ? "1" : "0");
    iot_platform_sync();
    return r;
}

} // namespace

extern "C" {

int save_auth_data(const void *data, int len) {
    if (!data || len < 0)
        return 0;
    return iot_write_file_atomic(kAuthFile, data, (size_t)len);
}

int load_auth_data(void *buf, int len) { return read_file2buf(kAuthFile, buf, len); }

// The caller's buffer must hold 65 bytes, since up to 64 characters and a terminator are copied
// and no size is passed in.
int get_so_libiot(char *out) {
    if (!out)
        return 0;
    char buf[65];
    int n = read_file2buf(kLibFile, buf, 64);
    // The count is taken before the line end is cut off: "abcd\r\n" has 6 bytes and passes as
    // "abcd", while "abcd" alone is refused.
    if (n < 6)
        return 0;
    buf[n] = '\0';
    buf[strcspn(buf, "\r\n")] = '\0';
    memcpy(out, buf, strlen(buf) + 1);
    return 1;
}

int get_so_filename(char *out) { return get_so_libiot(out); }

int set_so_libiot(const char *text) {
    if (!text || !write_text(kLibFile, text)) {
        printf(" fp == NULL \r");
        return 0;
    }
    return 1;
}

// Only flag 1 stores 9; every other value stores 12. get_usb_debug returns that stored number, not
// the flag.
int set_usb_debugauth(int flag) { return write_text(kModeFile, flag == 1 ? "9" : "12"); }
int get_usb_debug(void) { return read_number(kModeFile, 32); }

int get_lte_ftm_mode(void) { return read_number(kDebugFile, 16); }
int get_modem_ftm_mode(void) { return read_number(kDebugFile, 16); }

int set_foc_status(int on) { return set_tag(kFocTag, on); }
int set_led_status(int on) { return set_tag(kLedTag, on); }
int set_bottom_led_status(int on) { return set_tag(kBtnLedTag, on); }
int get_foc_status(void) { return read_number(kFocTag, 8); }
int get_led_status(void) { return read_number(kLedTag, 8); }
int get_bottom_led_status(void) { return read_number(kBtnLedTag, 8); }

} // extern "C"
