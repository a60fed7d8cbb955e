/*
 * The factory test's handlers (dealer link): entering and leaving the factory mode, the box's
 * identities and self-test bytes, GNSS, signal, cell and sensor readings, the LED tests, and
 * the queries passed on to the GD32 and the BLE chip. A failed reading is logged and answered
 * with nothing: the tester times out and retries.
 */
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "cellular/identity.h"
#include "core/companion.h"
#include "core/device_io.h"
#include "core/device_table.h"
#include "core/entry.h"
#include "core/log.h"
#include "gnss/gnss.h"
#include "links/answer_values.h"
#include "links/dealer_link.h"
#include "links/factory_rows.h"
#include "links/gd32_handlers.h"
#include "platform/host/os/iot_os.h"

namespace links {
namespace {

constexpr const char *kNetLed = "/sys/bus/platform/drivers/ledctrl/net_led";
constexpr const char *kGpsLed = "/sys/bus/platform/drivers/ledctrl/gps_led";
constexpr uint32_t kGpsLedBlinkMs = 250;

// Shared exit for the handlers' answers: answer_with builds the reply from the request's view and
// sends it through dev_send_to_ECU. The length is narrowed to 16 bits, which is ample here, as the
// longest answer is 32 bytes of text.
void answer_tester(const FrameView &v, const void *payload, size_t n) {
    answer_with(v, static_cast<const uint8_t *>(payload), uint16_t(n), dev_send_to_ECU);
}

/* Runs fn on a frame that holds what its length field says; -1 for one that does not. */
template <class Fn> int with_view(const uint8_t *f, int len, Fn &&fn) {
    FrameView v(f, len);
    // This check comes before fn, so handlers may rely on v.n and v.payload describing bytes that
    // were received. They must still test v.n themselves before indexing the payload.
    if (!v.ok) return -1;
    return fn(v);
}

/* "To the chip" / "to the GD32": an N = 0 query is passed on, anything else is not. */
int to_chip(const uint8_t *f, int len) {
    return with_view(f, len, [](const FrameView &v) {
        if (v.n == 0) query_to_ble(v);
        return 0;
    });
}

int to_gd32(const uint8_t *f, int len) {
    return with_view(f, len, [](const FrameView &v) {
        if (v.n == 0) query_to_gd32(v);
        return 0;
    });
}

/* To the chip; with a payload, payload[0..1] in a 12-byte frame to the chip. */
int to_chip_or_pair(const uint8_t *f, int len) {
    // The comma expression discards whatever query_to_ble yields and returns 0; with a payload,
    // the result of pair_to_ble becomes the handler's result.
    return with_view(f, len, [](const FrameView &v) { return v.n == 0 ? (query_to_ble(v), 0) : pair_to_ble(v); });
}

// The caller fetches the text first, so it is read even when the frame then turns out to be
// malformed. Unlike the self-test queries, this one answers whatever payload the request carries.
int answer_text(const uint8_t *f, int len, const char *text, size_t min_len, const char *failed) {
    return with_view(f, len, [&](const FrameView &v) {
        // At most 32 characters are sent, without the terminating zero. Text shorter than min_len
        // counts as a failed reading: with min_len 5, a four-character serial number gets no
        // answer.
        size_t n = strnlen(text, 32);
        if (n < min_len) {
            dmsg("%s", failed);
            return -1;
        }
        answer_tester(v, text, n);
        return 0;
    });
}

/* One of the modem record's self-test status bytes (LTE calibration, PCBA tests 1 and 2). */
int self_test_byte(const uint8_t *f, int len, size_t index, const char *read_fmt, const char *zero_msg) {
    // index selects one of three adjacent bytes of the modem record, 0 to 2 for info[32] to
    // info[34]. read_fmt is used as a format string and must take exactly one integer.
    return with_view(f, len, [&](const FrameView &v) {
        if (v.n != 0) return 0;
        // Zero-filling matters: if get_modem_info leaves the record untouched, status reads as 0
        // and takes the refusal path below instead of sending stack garbage.
        uint8_t info[MODEM_INFO_LEN] = {};
        get_modem_info(info);
        const uint8_t status = info[32 + index];
        dmsg(read_fmt, status);
        if (status == 0) {
            dmsg("%s", zero_msg);
            return -1;
        }
        const uint8_t payload[2] = {status, 0};
        answer_tester(v, payload, 2);
        return 0;
    });
}

// Exactly one character of value is written, so it must not be longer than that to have its full
// effect. The descriptor is closed whether or not the write succeeds.
bool led_write(const char *path, const char *value) {
    int fd = iot_open_device(path, O_WRONLY | O_TRUNC);
    if (fd < 0) {
        dmsg("%d/%s cannot open %s\n", __LINE__, __func__, path);
        return false;
    }
    bool ok = write(fd, value, 1) == 1;
    if (!ok) zenta_log(0, "%d/%s %s write failed\n", __LINE__, __func__, path);
    close(fd);
    return ok;
}

/* The LED tests' echo: addresses swapped, id and payload[0..1] kept, 12 bytes. Its length
 * field says 2, not the request's N: a 12-byte frame declaring N other than 2 payload bytes
 * would be malformed (the tester would wait for bytes that never come, or take the CRC as
 * payload). */
int led_echo(const FrameView &v) {
    // Both echoed bytes must exist before they are read. The callers drive the LED first, so a
    // short request still changes the LED although it gets no echo.
    if (v.n < 2) {
        dmsg("%d/%s LED test %04x with %u payload bytes: refused\n", __LINE__, __func__, v.id, v.n);
        return -1;
    }
    answer_tester(v, v.payload, 2);
    return 0;
}

} // namespace

int start_factory_mode(const uint8_t *f, int len) {
    return with_view(f, len, [](const FrameView &v) {
        // Until the application reports a successful start, requests to enter and to leave the
        // mode are both refused, and the flag keeps its value.
        if (!get_app_init_success()) {
            dmsg(" [factory_mode] unable to enter factory mode ,do not need to send\r");
            return -1;
        }
        if (v.n < 1) {
            dmsg("%d/%s factory mode request without payload: refused\n", __LINE__, __func__);
            return -1;
        }
        // The flag is set before the answer is sent, so the mode has already changed when the
        // tester sees the reply. A payload byte of 1 is answered with 01 00.
        set_factory_mode(v.payload[0]);
        dmsg(v.payload[0] ? " [factory_mode] start factory mode  \r" : " [factory_mode] end factory mode \r");
        const uint8_t payload[2] = {v.payload[0], 0};
        answer_tester(v, payload, 2);
        return 0;
    });
}

int opencpu_app_version(const uint8_t *f, int len) {
    // Static storage lets the lambda, which captures nothing, use the array.
    static const uint8_t kVersion[4] = {1, 2, 3, 6};
    return with_view(f, len, [](const FrameView &v) {
        answer_tester(v, kVersion, sizeof kVersion);
        return 0;
    });
}

int gd_app_version(const uint8_t *f, int len) { return to_gd32(f, len); }
int gd_boot_version(const uint8_t *f, int len) { return to_gd32(f, len); }
int ble_app_version(const uint8_t *f, int len) { return to_chip(f, len); }
int ble_mac(const uint8_t *f, int len) { return to_chip(f, len); }
int ble_connect(const uint8_t *f, int len) { return to_chip(f, len); }
int ble_eeprom(const uint8_t *f, int len) { return to_chip(f, len); }
int backup_battery_voltage(const uint8_t *f, int len) { return to_chip(f, len); }
// For this row and battery_charging a payload is meaningful: an empty request is a query, anything
// else goes to the chip as a pair. The rows above drop requests with a payload.
int acc_io_status(const uint8_t *f, int len) { return to_chip_or_pair(f, len); }
int battery_charging(const uint8_t *f, int len) { return to_chip_or_pair(f, len); }

int sn_msg(const uint8_t *f, int len) {
    // The buffer starts empty, so a get_sn that writes nothing yields length 0 and is refused by
    // the minimum of 5. The IMEI and ICCID handlers rely on the same arrangement.
    char sn[40] = {};
    get_sn(sn);
    return answer_text(f, len, sn, 5, "get_sn failed ,do not need to send\r");
}

int imei_msg(const uint8_t *f, int len) {
    char imei[32] = {};
    get_imei(imei);
    return answer_text(f, len, imei, 10, "[factory_mode] IMEI get failed,do not need to send \r");
}

int iccid_msg(const uint8_t *f, int len) {
    char iccid[40] = {};
    get_iccid(iccid);
    return answer_text(f, len, iccid, 5, "get_iccid failed ,do not need to send\r");
}

int lte_calibration(const uint8_t *f, int len) {
    return self_test_byte(f, len, 0, " [factory_mode] read lte calibration status  = %d\r\n",
                          " [factory_mode] lte calibration status=0,do not need to send\r");
}

int PCBA_test1(const uint8_t *f, int len) {
    return self_test_byte(f, len, 1, " [factory_mode] read PCBA test1 mode status  = %d\r\n",
                          " [factory_mode] test1 mode status=0,,do not need to send\r");
}

int PCBA_test2(const uint8_t *f, int len) {
    return self_test_byte(f, len, 2, " [factory_mode] read PCBA test2 mode status  = %d\r\n",
                          " [factory_mode] test2 mode status=0,,do not need to send\r");
}

int gps_longitude_latitude(const uint8_t *f, int len) {
    return with_view(f, len, [](const FrameView &v) {
        GpsView g;
        // Without a fix no coordinates are sent, so the tester cannot mistake stale or zero values
        // for a position.
        if (!g.fix) {
            dmsg("[factory_mode] gps_info failed,do not need to send \r");
            return -1;
        }
        uint8_t payload[8];
        // Longitude comes first, at offset 0, then latitude at 4, each as a little-endian 32-bit
        // value.
        put_le32(payload, 0, coord_u32(g.longitude()));
        put_le32(payload, 4, coord_u32(g.latitude()));
        answer_tester(v, payload, 8);
        return 0;
    });
}

int satellites_count(const uint8_t *f, int len) {
    return with_view(f, len, [](const FrameView &v) {
        if (v.n < 1) {
            dmsg("%d/%s satellite count without a threshold: refused\n", __LINE__, __func__);
            return -1;
        }
        // The first payload byte is the SNR threshold handed to the counter. The count goes back
        // in one byte followed by zero, so 12 satellites give 0C 00.
        const int c = iot_get_gps_snr_num(v.payload[0]);
        dmsg("[factory_mode] satellites count:%d \n", c);
        const uint8_t payload[2] = {uint8_t(c), 0};
        answer_tester(v, payload, 2);
        return 0;
    });
}

int gps_signal(const uint8_t *f, int len) {
    return with_view(f, len, [](const FrameView &v) {
        GpsView g;
        // No fix is required here, unlike for the coordinates. The value is cut to 16 bits and
        // sent low byte first: 300 becomes 2C 01.
        const uint16_t signal = uint16_t(g.signal());
        dmsg("[factory_mode] gps_signal   --  %d   --- \r\n", signal);
        uint8_t payload[2];
        put_le16(payload, 0, signal);
        answer_tester(v, payload, 2);
        return 0;
    });
}

int get_4g_signal(const uint8_t *f, int len) {
    return with_view(f, len, [](const FrameView &v) {
        // 99 is the customary "unknown" signal value. Starting from it means a get_lte_csq that
        // writes nothing falls into the refusal below, where only 0 to 31 pass.
        uint8_t csq = 99;
        get_lte_csq(&csq);
        dmsg("[factory_mode] 4g_signal   --  %d   --- \r\n", csq);
        if (csq >= 32) {
            dmsg("get 4g_signal failed ,do not need to send\r");
            return -1;
        }
        answer_tester(v, &csq, 1);
        return 0;
    });
}

int lte_network(const uint8_t *f, int len) {
    return with_view(f, len, [](const FrameView &v) {
        int mcc = 0, mnc = 0, cell = 0, tac = 0, rssi = 0;
        get_lte_cellinfo(&mcc, &mnc, &cell, &tac, &rssi);
        dmsg("[factory_mode] cell_id   --  %d   --- \r\n", cell);
        dmsg("[factory_mode] lac_id    --  %d   --- \r\n", tac);
        // A cell id of 0, also the initial value, stands for no reading. The country and network
        // codes are fetched only because the call returns them; they are not sent.
        if (cell == 0) {
            dmsg("get cell_id failed ,do not need to send\r");
            return -1;
        }
        uint8_t payload[12];
        put_le32(payload, 0, uint32_t(cell));
        put_le32(payload, 4, uint32_t(tac));
        // The cast keeps the two's complement bits of a negative level: -85 is sent as AB FF FF
        // FF.
        put_le32(payload, 8, uint32_t(rssi));
        answer_tester(v, payload, 12);
        return 0;
    });
}

int get_gyroscope(const uint8_t *f, int len) {
    return with_view(f, len, [](const FrameView &v) {
        gyroscope_info g{};
        int r = iot_get_gyroscope_info(&g);
        dmsg("[factory_mode]%d.gyroscope:%d:%.5f/%.5f/%.5f\n", __LINE__, r, double(g.x), double(g.y), double(g.z));
        uint8_t payload[12];
        axes_payload(payload, g.x, g.y, g.z);
        answer_tester(v, payload, 12);
        return 0;
    });
}

int get_gsensor(const uint8_t *f, int len) {
    return with_view(f, len, [](const FrameView &v) {
        // Zeroed so that axes the driver leaves unwritten are still defined when they are packed.
        // The fourth value, w, is only logged; the answer holds x, y and z in 12 bytes.
        gsensor_info g{};
        int r = iot_get_gsensor_info(&g);
        dmsg("[factory_mode] %d.g_sensor:%d:%.5f/%.5f/%.5f-%.5f\n", __LINE__, r, double(g.x), double(g.y),
             double(g.z), double(g.w));
        uint8_t payload[12];
        axes_payload(payload, g.x, g.y, g.z);
        answer_tester(v, payload, 12);
        return 0;
    });
}

/* The CAN test goes to the GD32 as received; its answer returns through handle_pcba_can_test. */
int pcba_can_test(const uint8_t *f, int len) {
    return with_view(f, len, [](const FrameView &v) {
        // The length is rebuilt from the payload length plus the frame overhead, so bytes received
        // after the end of the frame are not passed on.
        dev_send_to_GD32(v.f, int(v.n) + int(FRAME_OVERHEAD));
        return 0;
    });
}

int net_led_test(const uint8_t *f, int len) {
    return with_view(f, len, [](const FrameView &v) {
        // The write result is not used: the echo confirms that the request arrived, not that the
        // LED lit.
        led_write(kNetLed, "1");
        return led_echo(v);
    });
}

int gps_led_test(const uint8_t *f, int len) {
    return with_view(f, len, [](const FrameView &v) {
        led_write(kGpsLed, "1");
        // The pause blocks the thread that dispatches factory frames, so the next frame waits, and
        // the echo leaves only after the LED has been switched off again.
        iot_sleep_ms(kGpsLedBlinkMs);
        led_write(kGpsLed, "0");
        return led_echo(v);
    });
}

int model_msg(const uint8_t *f, int len) {
    // Listing single characters leaves out the terminating zero, so sizeof gives exactly the 6
    // bytes to send.
    static const char kModel[] = {'N', 'B', 'o', 'x', '2', '0'};
    return with_view(f, len, [](const FrameView &v) {
        dmsg("## model_data_len: %d \r\n", v.n);
        if (v.n == 0) answer_tester(v, kModel, sizeof kModel);
        return 0;
    });
}

// Takes the message without reading or answering it; returning 0 reports it as handled.
int handle_boot_message(const uint8_t *, int) { return 0; }

} // namespace links

// Uses the same path and helper as net_led_test, but ignores a failure, which led_write has
// already logged.
extern "C" void set_net_led(void) { links::led_write(links::kNetLed, "1"); }
