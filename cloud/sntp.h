/*
 * SNTP time sync: at start-up one thread asks the configured time servers, in list order,
 * until one answers, sets the clock once and ends.
 *
 * Servers: settings SntpServer1 .. SntpServer10 of section IotCfg (four host names, five
 * IPv4 addresses, one more host name by default).
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the time-sync thread. */
void load_sntp(void);
/* Asks one server; sets the clock to its time plus `hours` hours. 1 when set, else 0. */
int sntp_start(const char *server, int hours, ...);
/* The thread body: passes over the list until one server answers, 2 s between passes. */
void *stnp_handle_loop(void *arg);

#ifdef __cplusplus
}

namespace cloud {

constexpr int kSntpServerCount = 10;
constexpr size_t kNtpHeaderLen = 48;
/* The request is the 48-byte header alone: real servers (chronyd, ntpd) drop a client
 * request that carries 20 more zero bytes, which read as an unknown authentication key. */
constexpr size_t kSntpRequestLen = kNtpHeaderLen;
constexpr uint32_t kNtpUnixOffset = 2208988800u;

/* The configured server entry i (0..9) into out; false when out is too small. */
bool sntp_server(int i, char *out, size_t size);
/* The request: byte 0 = 0x0B, transmit timestamp at 40 (seconds, then a random fraction). */
void sntp_build_request(uint32_t ntp_seconds, uint32_t fraction, uint8_t out[kSntpRequestLen]);

enum class SntpVerdict { kAccept, kShort, kBadMode, kNotOurs, kUnsynchronised, kNoTime, kTooEarly };
/* Checks a reply against the request sent: at least 48 bytes, mode 4 or 5, originate
 * timestamp equal to the transmit timestamp of the request, a synchronised server (stratum
 * not 0, leap indicator not 3), a transmit timestamp that is not zero and not before the
 * build day (iot_build_day). */
SntpVerdict sntp_check_reply(const uint8_t *reply, size_t len, const uint8_t request[kSntpRequestLen]);
/* Per-attempt wait of sntp_start in milliseconds (1000; tests shorten it). */
void sntp_set_wait_ms(int ms);

} // namespace cloud
#endif
