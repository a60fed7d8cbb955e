/* Extra-data report: the box's identity and the versions of the bike's nodes, answered on
 * cv/ebike/devices/<IMEI>/extra_data/response/<id> (record: cloud/extra_record.h). */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called by the cloud handler thread for every extra-data request. No answer without an
 * ICCID or an IMEI. */
void post_iot_extra_message(const char *id, const uint8_t *request, int length);
/* Fills the 170-byte answer for the request (its MessageNo) and the packed ICCID;
 * *out_len = 170. Asks motor and display only while the bike is on. */
void build_extra_response(const uint8_t *request, const uint8_t iccid[10], int iccid_len, uint8_t *out,
                          uint16_t *out_len);

#ifdef __cplusplus
}
#endif
