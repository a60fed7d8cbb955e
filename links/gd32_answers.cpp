/*
 * GD32 message handlers that answer the bike's questions about the box: identity texts,
 * version, network and signal, position, sensors; and the three mode commands (working mode,
 * test mode, server kind).
 */
#include <cstring>

#include "cellular/identity.h"
#include "cloud/cloud_commands.h"
#include "core/companion.h"
#include "core/config.h"
#include "core/log.h"
#include "core/utils.h"
#include "gnss/gnss.h"
#include "links/answer_values.h"
#include "links/gd32_handlers.h"
#include "links/gd32_rows.h"

namespace links {
namespace {

/* Three sensor axes, each * 10000 as signed 32-bit. */
void answer_axes(const FrameView &v, float x, float y, float z) {
    // Three 4-byte values fill the 12 bytes; the caller has already checked v.ok.
    uint8_t payload[12];
    axes_payload(payload, x, y, z);
    answer_gd32(v, payload, 12);
}

// Sends exactly n characters without a terminator, so the asker learns the text's length from N.
// An empty text still goes out, as an answer with N = 0.
int answer_text(const uint8_t *f, int len, const char *text, size_t n) {
    FrameView v(f, len);
    if (!v.ok) return -1;
    answer_gd32(v, reinterpret_cast<const uint8_t *>(text), uint16_t(n));
    return 0;
}

// The value travels as a little-endian 16-bit number with a zero high byte: 2 is sent as 02 00.
int answer_pair(const uint8_t *f, int len, uint8_t value) {
    FrameView v(f, len);
    if (!v.ok) return -1;
    const uint8_t payload[2] = {value, 0};
    answer_gd32(v, payload, 2);
    return 0;
}

/* Current server kind: 1 for a broker host longer than 15 characters, 0 otherwise, -1 when
 * the broker settings cannot be read. */
int current_server_kind() {
    mqtt_conf c{};
    if (get_mqttinfo(&c) != 1) return -1;
    return strnlen(c.hostip, sizeof c.hostip) > 15 ? 1 : 0;
}

} // namespace

int handle_cmd_imei_msg(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    char imei[32] = {};
    get_imei(imei);
    // The bound leaves out the last array byte. A text under 10 characters is only logged; it is
    // still sent as the answer.
    size_t n = strnlen(imei, sizeof imei - 1);
    if (n < 10) dmsg("IMEI get failed \r");
    return answer_text(f, len, imei, n);
}

int handle_cmd_sn_msg(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    char sn[40] = {};
    get_sn(sn);
    size_t n = strnlen(sn, 32);
    dmsg("SN_buf %.32s\r\n", sn);
    return answer_text(f, len, sn, n);
}

int handle_cmd_iccid_msg(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    char iccid[40] = {};
    get_iccid(iccid);
    return answer_text(f, len, iccid, strnlen(iccid, sizeof iccid - 1));
}

// Has no ota_refuses check, unlike the other handlers here, so the version can also be asked for
// while an update runs.
int handle_cmd_app_version(const uint8_t *f, int len) {
    static const uint8_t kVersion[4] = {1, 2, 3, 6};
    FrameView v(f, len);
    if (!v.ok) return -1;
    answer_gd32(v, kVersion, sizeof kVersion);
    return 0;
}

int handle_cmd_lte_network(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    return answer_pair(f, len, uint8_t(get_lte_data_status()));
}

int handle_cmd_4g_signal(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    FrameView v(f, len);
    if (!v.ok) return -1;
    // Starts at 0, so a reading that stores nothing is answered as 0.
    uint8_t csq = 0;
    get_lte_csq(&csq);
    dmsg("4g_signal   --  %d   --- \r\n", csq);
    answer_gd32(v, &csq, 1);
    return 0;
}

int handle_cmd_gps_signal(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    FrameView v(f, len);
    if (!v.ok) return -1;
    GpsView g;
    uint8_t payload[2];
    put_le16(payload, 0, uint16_t(g.signal()));
    dmsg("gps_signal   --  %d   --- \r\n", int(uint16_t(g.signal())));
    answer_gd32(v, payload, 2);
    return 0;
}

int handle_cmd_gps_longitude_latitude(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    FrameView v(f, len);
    if (!v.ok) return -1;
    GpsView g;
    uint8_t payload[8];
    // Longitude takes bytes 0 to 3 and latitude bytes 4 to 7, both low byte first.
    put_le32(payload, 0, coord_u32(g.longitude()));
    put_le32(payload, 4, coord_u32(g.latitude()));
    answer_gd32(v, payload, 8);
    return 0;
}

int handle_satellites_count(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    GpsView g;
    // Only the low byte of the count is kept: 12 satellites are sent as 0C 00.
    return answer_pair(f, len, uint8_t(g.satellites()));
}

int handle_cmd_gyroscope(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    FrameView v(f, len);
    if (!v.ok) return -1;
    gyroscope_info g{};
    // The result r is only logged. The answer goes out whatever it says, and g starts zeroed, so
    // axes left unset are sent as 0.
    int r = iot_get_gyroscope_info(&g);
    dmsg("%d.gyroscope:%d:%.5f/%.5f/%.5f\n", __LINE__, r, double(g.x), double(g.y), double(g.z));
    answer_axes(v, g.x, g.y, g.z);
    return 0;
}

int handle_cmd_gsensor(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    FrameView v(f, len);
    if (!v.ok) return -1;
    gsensor_info g{};
    int r = iot_get_gsensor_info(&g);
    dmsg("%d.g_sensor:%d:%.5f/%.5f/%.5f-%.5f\n", __LINE__, r, double(g.x), double(g.y), double(g.z), double(g.w));
    answer_axes(v, g.x, g.y, g.z);
    return 0;
}

int handle_cmd_working_mode(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    FrameView v(f, len);
    if (!v.ok) return -1;
    // An empty payload is a question: it reports the current mode and changes nothing.
    if (v.n == 0) return answer_pair(f, len, uint8_t(get_workingMode()));
    // A request for 0 is answered with 2, and neither the mode nor the box is touched.
    if (v.payload[0] == 0) return answer_pair(f, len, 2);
    // The answer has to go out before the restart, or the asker would get none. It echoes the
    // requested byte, while the mode stored is 1 for every nonzero request: 5 is answered 05 00
    // and stores 1.
    answer_pair(f, len, v.payload[0]);
    set_workingMode(1);
    reboot_system_now();
    return 0;
}

int handle_cmd_test_mode(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    FrameView v(f, len);
    if (!v.ok) return -1;
    dmsg("## handle_cmd_test_mode  \r");
    if (v.n == 0) return answer_pair(f, len, uint8_t(get_TestMode()));
    // Any nonzero byte switches the mode on, but the answer repeats the byte as received: 3 sets
    // true and returns 03 00.
    set_TestMode(v.payload[0] != 0);
    return answer_pair(f, len, v.payload[0]);
}

int handle_cmd_url(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    FrameView v(f, len);
    if (!v.ok) return -1;
    int kind = current_server_kind();
    // Answer 2 means that the kind could not be read or, further down, that the switch failed; 0
    // and 1 are the real kinds.
    if (v.n == 0) return answer_pair(f, len, kind < 0 ? 2 : uint8_t(kind));
    uint8_t k = v.payload[0];
    // Already on the requested server: confirm without rewriting the settings. As kind is only 0
    // or 1, a request such as 3 never matches and goes on to load the official profile.
    if (kind >= 0 && k == kind) return answer_pair(f, len, k);
    dmsg("ready_to_update_profile \r");
    mqtt_conf c{};
    int got = k != 0 ? get_official_mqttinfo(&c) : get_test_mqttinfo(&c);
    if (got != 1) return answer_pair(f, len, 2);
    // Forces a terminator, because the host is passed on as a plain string.
    c.hostip[sizeof c.hostip - 1] = 0;
    // The port is written only once the host has been accepted; a failure of either is answered
    // with 2.
    if (set_domain_name(c.hostip) != 1 || set_port_number(c.port) != 1) return answer_pair(f, len, 2);
    return answer_pair(f, len, k);
}

} // namespace links
