/*
 * Cloud commands: one table {CmdId, label, handler}. Every handler runs on the cloud handler
 * thread (one command at a time), copies the body, acts, and answers on cmd/response/<id>.
 *
 * State: the body buffer (body_get_mutex) and the OTA mode flag (atomic; read by the bike
 * link handlers on their threads).
 */
#include "cloud/cloud_commands.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "cloud/cloud_response.h"
#include "cloud/cmd_record.h"
#include "cloud/external.h"
#include "cloud/mqtt_session.h"
#include "core/config.h"
#include "core/log.h"
#include "core/utils.h"
#include "links/bike_ops.h"

namespace {

constexpr int kBodyBufferSize = 1024;
constexpr int kMaxBody = 1024 - int(cloud::kCmdHeadLen);  // the pool's data area less the head
constexpr int kSendBufferSize = 1024;
constexpr uint32_t kSwitchServersAnswerWaitMs = 3000;

std::atomic<int> ota_mode_flag{0};
std::mutex body_get_mutex;
uint8_t body_buffer[kBodyBufferSize];

using Handler = void (*)(const char *id, const uint8_t *record, int length);
struct Command {
    uint16_t id;
    const char *label;  // console line, or null
    Handler handler;    // null: not carried out, not answered
};
constexpr Command kCommands[] = {
    {cloud::kCmdBikeControl, " ## BIKE_CONTROL \r\n", handle_bike_control},
    {cloud::kCmdMotorLock, " ## MOTOR_LOCK \r\n", handle_motor_lock},
    {cloud::kCmdLight, " ## FLASH_LIGHT_CONTROL \r\n", handle_light_control},
    {cloud::kCmdSpeaker, " ## SPEAKER_CONTROL \r\n", nullptr},
    {cloud::kCmdDiagnosis, nullptr, handle_diagnosis_message},
    {cloud::kCmdReportInterval, " ## REPORT_INTERVAL \r\n", handle_report_interval},
    {cloud::kCmdSwitchServers, " ## SWITCH_SERVERS \r\n", handle_switch_servers},
};

/* The body of a command, copied out of the record; empty bodies end the command. */
struct Body {
    uint8_t bytes[kBodyBufferSize];
    uint16_t len = 0;
};

bool take_body(const uint8_t *record, int length, Body *out) {
    uint8_t *body = nullptr;
    uint16_t n = 0;
    std::lock_guard<std::mutex> lock(body_get_mutex);
    get_request_cmdValue(record, length, &body, &n);
    if (n == 0) {
        printf(" ## body_len = 0 \r\n");
        return false;
    }
    memcpy(out->bytes, body, n);
    out->len = n;
    printf("body_len = %d\r\n", n);
    return true;
}

/* Body bytes an answer can carry: the answer text holds the first kAnswerTextSize / 2 bytes
 * of a record only. */
constexpr int kMaxAnswerBody = int(cloud::kAnswerTextSize / 2 - cloud::kCmdHeadLen);

/* Builds the answer (request head, answer body) and posts it. A body the answer text cannot
 * carry whole (a long diagnosis echo) is cut, and dataValidLength says what was kept, so the
 * cloud never receives a record that claims more bytes than it holds. */
void answer(const char *id, const uint8_t *record, int length, const uint8_t *body, int body_len) {
    if (body_len > kMaxAnswerBody) {
        mlog(IOT_LOG_ERROR, "%d/%s answer body of %d bytes cut to %d\n", __LINE__, __func__, body_len, kMaxAnswerBody);
        body_len = kMaxAnswerBody;
    }
    uint8_t send_buffer_hex[kSendBufferSize];
    memset(send_buffer_hex, 0, sizeof send_buffer_hex);
    int n = build_cmd_response(record, length, body, body_len, send_buffer_hex, sizeof send_buffer_hex);
    printf("hex_len = %d\r\n", n);
    if (n > 0)
        cloud::post_answer("cmd", id, send_buffer_hex, size_t(n));
}

/* The answer of the bike commands is the 16-bit result, as long as the request body (at most
 * the two result bytes). */
void answer_result(const char *id, const uint8_t *record, int length, const Body &b, uint16_t result) {
    uint8_t result_buf[2] = {uint8_t(result), uint8_t(result >> 8)};
    dhex("--->>> result_buf <<<---", result_buf, 2);
    answer(id, record, length, result_buf, b.len < 2 ? b.len : 2);
}

using BikeOp = int (*)(const uint8_t *cmd, uint16_t *ok);

void run_bike_op(const char *id, const uint8_t *record, int length, BikeOp op, bool print_result) {
    Body b;
    if (!take_body(record, length, &b))
        return;
    dhex("--->>> body <<<---", b.bytes, b.len < 2 ? b.len : 2);
    uint8_t cmd[2] = {b.bytes[0], b.len > 1 ? b.bytes[1] : uint8_t(0)};
    uint16_t ok = 0;
    op(cmd, &ok);
    if (print_result)
        printf("result = %d \r\n", ok);
    answer_result(id, record, length, b, ok);
}

bool ends_text(char c) { return uint8_t(c) < 0x20 || uint8_t(c) > 0x7A || c == '*'; }

/* Length of the broker text: up to the first character that ends it, at most limit. */
int text_length(const char *text, int limit) {
    int n = 0;
    while (n < limit && !ends_text(text[n]))
        ++n;
    return n;
}

int find_char(const char *text, int from, int end, char c) {
    for (int i = from; i < end; ++i)
        if (text[i] == c)
            return i;
    return -1;
}

void copy_field(char *dst, size_t dst_size, const char *src, int n) {
    size_t m = size_t(n) < dst_size - 1 ? size_t(n) : dst_size - 1;
    memcpy(dst, src, m);
    dst[m] = '\0';
}

} // namespace

extern "C" {

int set_ota_mode(int v) {
    ota_mode_flag = uint8_t(v);
    return v;
}
int get_ota_mode(void) { return ota_mode_flag.load(); }

void get_request_cmdValue(const uint8_t *src, int len, uint8_t **body, uint16_t *body_len) {
    memset(body_buffer, 0, sizeof body_buffer);
    cloud::CmdHead h = cloud::read_cmd_head(src, len > 0 ? size_t(len) : 0);
    int n = h.data_len;
    int received = len - int(cloud::kCmdHeadLen);
    if (n > received)
        n = received;
    if (n > kMaxBody)
        n = kMaxBody;
    if (n < 0)
        n = 0;
    if (n)
        memcpy(body_buffer, src + cloud::kCmdHeadLen, size_t(n));
    if (body)
        *body = body_buffer;
    if (body_len)
        *body_len = uint16_t(n);
}

int build_cmd_response(const uint8_t *request, int request_len, const uint8_t *body, int body_len,
                       uint8_t *out, int out_size) {
    if (body_len < 0 || out_size < 0)
        return 0;
    cloud::CmdHead h = cloud::read_cmd_head(request, request_len > 0 ? size_t(request_len) : 0);
    printf("dataValidLength = %d\r\n", body_len);
    return int(cloud::write_cmd_record(h, body, size_t(body_len), out, size_t(out_size)));
}

void iot_cmd_task_handle(const char *id, const uint8_t *record, int length) {
    cloud::CmdHead h = cloud::read_cmd_head(record, length > 0 ? size_t(length) : 0);
    printf(" ## info->CmdId = %d \r\n", h.cmd_id);
    for (const Command &c : kCommands) {
        if (c.id != h.cmd_id)
            continue;
        if (c.label)
            printf("%s", c.label);
        if (c.handler)
            c.handler(id, record, length);
        return;
    }
}

void handle_bike_control(const char *id, const uint8_t *record, int length) {
    run_bike_op(id, record, length, get_ctrl_ecu_info, true);
}

void handle_motor_lock(const char *id, const uint8_t *record, int length) {
    run_bike_op(id, record, length, get_ctrl_lock_info, false);
}

void handle_light_control(const char *id, const uint8_t *record, int length) {
    run_bike_op(id, record, length, get_ctrl_light_info, true);
}

void handle_diagnosis_message(const char *id, const uint8_t *record, int length) {
    Body b;
    if (!take_body(record, length, &b))
        return;
    dhex("--->>> body <<<---", b.bytes, b.len);
    answer(id, record, length, b.bytes, b.len);
}

void handle_report_interval(const char *id, const uint8_t *record, int length) {
    Body b;
    if (!take_body(record, length, &b))
        return;
    dhex("--->>> body <<<---", b.bytes, b.len < 2 ? b.len : 2);
    set_mqtt_report_interval(b.bytes[0]);
    printf("result = %d \r\n", 1);
    answer_result(id, record, length, b, 1);
}

void handle_switch_servers(const char *id, const uint8_t *record, int length) {
    Body b;
    if (!take_body(record, length, &b))
        return;
    ReverseTab(b.bytes, b.len);  // the cloud sends the text last character first
    b.bytes[b.len < kBodyBufferSize ? b.len : kBodyBufferSize - 1] = 0;
    dhex("--->>> body <<<---", b.bytes, b.len < 2 ? b.len : 2);
    uint16_t text_len = b.len;
    uint16_t result = uint16_t(handle_mqtt_info(reinterpret_cast<const char *>(b.bytes), &text_len));
    printf("result = %d \r\n", result);
    uint8_t result_buf[2] = {uint8_t(result), uint8_t(result >> 8)};
    dhex("--->>> result_buf <<<---", result_buf, 2);
    answer(id, record, length, result_buf, 2);
    if (result) {
        printf("ready to restart \r\n");
        // The answer must leave the box before the restart cuts the session.
        cloud::session_wait_delivered(kSwitchServersAnswerWaitMs);
        reboot_system_now();
    }
}

int handle_mqtt_info(const char *text, const uint16_t *length) {
    constexpr int kLimit = 64;
    if (!text)
        return 0;
    int body_len = length ? *length : kLimit;
    int end = text_length(text, body_len < kLimit ? body_len : kLimit);
    int colon = find_char(text, 0, end, ':');
    if (colon < 0 || colon >= kLimit - 1)
        return 0;
    char host[64];
    copy_field(host, sizeof host, text, colon < 62 ? colon : 62);

    // Past position 63 only the port and the password may run on, up to the end of the body.
    int body_end = text_length(text, body_len);
    int comma_end = end < kLimit - 1 ? end : kLimit - 1;  // a comma at 63 or later does not count
    int comma1 = find_char(text, colon + 1, comma_end, ',');
    int port_end = comma1 < 0 ? body_end : comma1;
    int port = parse_broker_port(text + colon + 1, port_end - (colon + 1));

    // A field longer than its setting is refused whole, not cut (the copies hold one more).
    char user[34] = {0}, pass[34] = {0};
    bool has_user = false, has_pass = false;
    int comma2 = comma1 < 0 ? -1 : find_char(text, comma1 + 1, comma_end, ',');
    if (comma2 >= 0) {
        copy_field(user, sizeof user, text + comma1 + 1, comma2 - comma1 - 1);
        has_user = true;
        if (find_char(text, comma2 + 1, comma_end, ',') < 0) {
            copy_field(pass, sizeof pass, text + comma2 + 1, body_end - comma2 - 1);
            has_pass = true;
        }
    }
    // Stored whole or not at all: the box restarts only onto settings it can read back.
    int stored = set_mqtt_broker(host, port, has_user ? user : nullptr, has_pass ? pass : nullptr);
    memset(pass, 0, sizeof pass);
    if (!stored)
        return 0;
    printf("mqtt_conf.hostip = %s \r\n", host);
    printf(comma1 < 0 ? "port: %d\r\n" : "mqtt_conf.port: %d\r\n", port);
    if (has_user)
        printf("mqtt_conf.user_name = %s \r\n", user);
    return 1;
}

int get_lock_url_info(const char *text, char *host, char *port) {
    constexpr int kLimit = 254;
    constexpr int kPortDigits = 5;
    if (!text || !host || !port)
        return 0;
    int end = text_length(text, kLimit + 1);
    int colon = find_char(text, 0, end, ':');
    if (colon < 0 || colon >= kLimit)
        return 0;
    memcpy(host, text, size_t(colon));
    int n = 0;
    while (n < kPortDigits && colon + 1 + n < end && text[colon + 1 + n] >= '0' && text[colon + 1 + n] <= '9') {
        port[n] = text[colon + 1 + n];
        ++n;
    }
    return 1;
}

} // extern "C"
