/* Reading an OTA request record and building its answer. */
#include <cstdio>
#include <cstring>

#include "cloud/cloud_response.h"
#include "core/byte_io.h"
#include "update/ota_jobs.h"

namespace update {

OtaUrl read_ota_url(const uint8_t *request, int length) {
    // Status starts as bad, so the early returns for malformed requests need not set it. The jobs
    // treat the two failures differently: empty ends without an answer, bad is answered with
    // result 0.
    OtaUrl u;
    if (!request || length < OTA_REQUEST_HEAD) {
        printf("ota request of %d bytes: shorter than its head\r\n", length);
        return u;
    }
    printf("IoTVersion: %08X\r\n", unsigned(iot::get_le32(request, 0)));
    const int n = iot::get_le16(request, 9);
    if (n == 0) {
        printf(" ## body_len = 0 \r");
        u.status = OtaUrl::Status::empty;
        return u;
    }
    // 255 characters leave one byte of text for the terminator. With n = 10 the request must have
    // at least 21 bytes.
    if (n > OTA_URL_MAX || OTA_REQUEST_HEAD + n > length) {
        printf("ota url of %d bytes: longer than %d or than the request (%d bytes)\r\n", n, OTA_URL_MAX, length);
        return u;
    }
    // For n = 3, text[0] comes from request[13] and text[2] from request[11], so "moc" on the wire
    // becomes "com".
    for (int i = 0; i < n; ++i) u.text[i] = char(request[OTA_REQUEST_HEAD + n - 1 - i]);
    u.text[n] = '\0';
    // With n = 3 this byte is request[14] and exists only from length 15 on.
    if (OTA_REQUEST_HEAD + n < length) u.controller_type = request[OTA_REQUEST_HEAD + n];
    printf("ota url: %s\r\n", u.text);
    u.status = OtaUrl::Status::ok;
    return u;
}

int answer_ota_with(const char *id, const uint8_t *request, int length, int result, OtaReason reason) {
    uint8_t send_buffer_hex[OTA_RESPONSE_LEN];
    memset(send_buffer_hex, 0, sizeof send_buffer_hex);
    int n = build_ota_response(request, length, uint8_t(result), send_buffer_hex);
    if (n == OTA_RESPONSE_LEN && result != 1) send_buffer_hex[10] = uint8_t(reason);
    printf("ota response len: %d\r\n", n);
    if (n == 0) return 0;
    return cloud::post_answer("ota", id, send_buffer_hex, size_t(n));
}

int answer_ota(const char *id, const uint8_t *request, int length, int result) {
    return answer_ota_with(id, request, length, result, take_reason());
}

} // namespace update

extern "C" int build_ota_response(const uint8_t *request, int length, uint8_t result, uint8_t out[OTA_RESPONSE_LEN]) {
    // The last request byte used below is request[8], so nine bytes are enough.
    if (!request || !out || length < 9) return 0;
    out[0] = 0x01;
    out[1] = 0x02;
    out[2] = 0x03;
    out[3] = 0x06;
    memcpy(out + 4, request + 4, 4); /* MessageNo as received */
    out[8] = request[8];
    out[9] = result;
    out[10] = 0x00;
    return OTA_RESPONSE_LEN;
}
