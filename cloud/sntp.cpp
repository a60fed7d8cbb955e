/*
 * SNTP client. One thread (stnp_handle_loop) at start-up; it touches only the clock, which
 * on host builds is the sandbox's clock offset (iot_settimeofday).
 *
 * A reply is accepted only from the address and port asked, in mode 4 or 5, and only when its
 * originate timestamp equals the transmit timestamp sent (a real server copies it there), so
 * a forged datagram cannot set the clock. The transmit timestamp carries a random fraction
 * to make that echo hard to guess. A server that is not synchronised (stratum 0, which is
 * also a kiss-of-death, or leap indicator 3), sends no time, or a time before the build day
 * is skipped for the next one: its time would put the clock back to 1900.
 */
#include "cloud/sntp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>

#include "cloud/wire.h"
#include "core/config.h"
#include "core/ini.h"
#include "core/log.h"
#include "core/thread.h"
#include "core/version.h"
#include "platform/host/os/iot_os.h"

namespace {

constexpr int kNtpPort = 123;
constexpr int kReplyBuffer = 128;
constexpr int kWaits = 3;
constexpr int kPassPauseSeconds = 2;

/* Default server entries: four host names, five IPv4 addresses, one more host name. */
constexpr const char *kDefaultServers[cloud::kSntpServerCount] = {
    "ntp.aliyun.com", "time.google.com", "pool.ntp.org", "time.cloudflare.com", "162.159.200.1",
    "216.239.35.0",   "129.6.15.28",     "132.163.96.1", "203.107.6.88",        "ntp.ntsc.ac.cn",
};

std::atomic<int> g_wait_ms{1000};
thread_type sntp_thread = 0;

bool resolve_ipv4(const char *server, sockaddr_in *out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *res = nullptr;
    if (iot_getaddrinfo(server, nullptr, &hints, &res) != 0 || !res)
        return false;
    memcpy(out, res->ai_addr, sizeof *out);
    iot_freeaddrinfo(res);
    out->sin_port = htons(kNtpPort);
    return true;
}

bool wait_readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1 && (p.revents & POLLIN);
}

/* One datagram from the server asked, appended at buf+have; -1 when it came from elsewhere. */
int receive_from(int fd, const sockaddr_in &server, uint8_t *buf, int room) {
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    ssize_t n = recvfrom(fd, buf, size_t(room), 0, reinterpret_cast<sockaddr *>(&from), &fl);
    if (n < 0)
        return 0;
    if (from.sin_addr.s_addr != server.sin_addr.s_addr || from.sin_port != server.sin_port)
        return -1;
    return int(n);
}

void log_reply(const uint8_t *reply) {
    char line[16 * 3 + 3];
    for (size_t row = 0; row < cloud::kNtpHeaderLen; row += 16) {
        int n = 0;
        for (size_t i = row; i < row + 16; ++i)
            n += snprintf(line + n, sizeof line - size_t(n), "%02x ", reply[i]);
        snprintf(line + n, sizeof line - size_t(n), "\r\n");
        mlog(IOT_LOG_ERROR, "%s", line);
    }
}

/* Waits for the reply: up to three waits; a short first part gets one more wait. */
bool await_reply(int fd, const sockaddr_in &addr, const char *server, const uint8_t *request, uint8_t *reply) {
    for (int attempt = 0; attempt < kWaits; ++attempt) {
        if (!wait_readable(fd, g_wait_ms.load()))
            continue;
        int have = receive_from(fd, addr, reply, kReplyBuffer);
        if (have < 0) {
            mlog(IOT_LOG_DEBUG, "%d:%s   host:%s datagram from another sender ignored \n", __LINE__, __func__, server);
            continue;
        }
        if (have < int(cloud::kNtpHeaderLen) && wait_readable(fd, g_wait_ms.load())) {
            int more = receive_from(fd, addr, reply + have, kReplyBuffer - have);
            if (more > 0)
                have += more;
        }
        switch (cloud::sntp_check_reply(reply, size_t(have), request)) {
        case cloud::SntpVerdict::kAccept:
            return true;
        case cloud::SntpVerdict::kShort:
            return false;
        case cloud::SntpVerdict::kBadMode:
            mlog(IOT_LOG_DEBUG, "%d:%s   host:%s mode error \n", __LINE__, __func__, server);
            printf("%d:%s   host:%s mode error \n", __LINE__, __func__, server);
            log_reply(reply);
            return false;
        case cloud::SntpVerdict::kUnsynchronised:
        case cloud::SntpVerdict::kNoTime:
        case cloud::SntpVerdict::kTooEarly:
            mlog(IOT_LOG_DEBUG, "%d:%s   host:%s unsynchronised or impossible time, next server \n", __LINE__,
                 __func__, server);
            log_reply(reply);
            return false;
        case cloud::SntpVerdict::kNotOurs:
            mlog(IOT_LOG_DEBUG, "%d:%s   host:%s reply does not answer our request, ignored \n", __LINE__,
                 __func__, server);
            continue;
        }
    }
    return false;
}

} // namespace

namespace cloud {

bool sntp_server(int i, char *out, size_t size) {
    if (i < 0 || i >= kSntpServerCount || !out || size < 2)
        return false;
    char key[16];
    snprintf(key, sizeof key, "SntpServer%d", i + 1);
    iniGetString(IOT_CFG_SECTION, key, out, int(size), kDefaultServers[i]);
    return true;
}

void sntp_build_request(uint32_t ntp_seconds, uint32_t fraction, uint8_t out[kSntpRequestLen]) {
    memset(out, 0, kSntpRequestLen);
    out[0] = 0x0B;  // leap 0, version 1, mode 3 (client)
    put_be32(out, 40, ntp_seconds);
    put_be32(out, 44, fraction);
}

SntpVerdict sntp_check_reply(const uint8_t *reply, size_t len, const uint8_t request[kSntpRequestLen]) {
    if (len < kNtpHeaderLen)
        return SntpVerdict::kShort;
    int mode = reply[0] & 0x07;
    if (mode != 4 && mode != 5)
        return SntpVerdict::kBadMode;
    if (memcmp(reply + 24, request + 40, 8) != 0)
        return SntpVerdict::kNotOurs;
    const int leap = reply[0] >> 6, stratum = reply[1];
    if (stratum == 0 || leap == 3)
        return SntpVerdict::kUnsynchronised;
    if (get_be32(reply, 40) == 0 && get_be32(reply, 44) == 0)
        return SntpVerdict::kNoTime;
    if (int64_t(get_be32(reply, 40)) - kNtpUnixOffset < iot_build_day())
        return SntpVerdict::kTooEarly;
    return SntpVerdict::kAccept;
}

void sntp_set_wait_ms(int ms) { g_wait_ms = ms; }

} // namespace cloud

extern "C" {

int sntp_start(const char *server, int hours, ...) {
    if (!server || !*server)
        return 0;
    sockaddr_in addr{};
    if (!resolve_ipv4(server, &addr))
        return 0;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return 0;
    static thread_local std::mt19937 rng{std::random_device{}()};
    uint8_t request[cloud::kSntpRequestLen];
    cloud::sntp_build_request(uint32_t(iot_time()) + cloud::kNtpUnixOffset, uint32_t(rng()), request);
    int ok = 0;
    uint8_t reply[kReplyBuffer] = {0};
    if (sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr) ==
            ssize_t(sizeof request) &&
        await_reply(fd, addr, server, request, reply)) {
        struct timeval tv{};
        tv.tv_sec = time_t(int64_t(cloud::get_be32(reply, 40)) - cloud::kNtpUnixOffset + int64_t(hours) * 3600);
        tv.tv_usec = 0;
        if (iot_settimeofday(&tv) == 0) {
            mlog(IOT_LOG_DEBUG, "%d:%s   host:%s get time ok \n", __LINE__, __func__, server);
            ok = 1;
        } else {
            mlog(IOT_LOG_ERROR, "%d:%s   host:%s settimeofday \n", __LINE__, __func__, server);
        }
    }
    close(fd);
    return ok;
}

void *stnp_handle_loop(void *) {
    Thread_set_name("sntp");
    for (;;) {
        for (int i = 0; i < cloud::kSntpServerCount; ++i) {
            char server[64];
            if (cloud::sntp_server(i, server, sizeof server) && sntp_start(server, 0) == 1)
                return nullptr;
        }
        iot_sleep(kPassPauseSeconds);
    }
}

void load_sntp(void) { sntp_thread = Thread_start(stnp_handle_loop, nullptr); }

} // extern "C"
