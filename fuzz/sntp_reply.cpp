/*
 * The SNTP reply check.
 *
 * The input is the request's transmit time (seconds and fraction, le32 each), a flag that
 * copies the request's transmit timestamp into the reply's originate field (as a real server
 * does, so accepted replies are reached), and the reply bytes.
 *
 * Properties: the request is the 48-byte client header with the time at offset 40; a reply is
 * accepted only when it holds the whole header, is a server or broadcast reply and echoes the
 * request's transmit timestamp, comes from a synchronised server (stratum not 0, leap
 * indicator not 3) and carries a transmit time after 2020 (so never 1900 or 1970); short
 * replies are short; the verdict depends on the header alone, never on bytes past it.
 */
#include "cloud/sntp.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    uint32_t seconds = uint32_t(in.u16() | uint32_t(in.u16()) << 16);
    uint32_t fraction = uint32_t(in.u16() | uint32_t(in.u16()) << 16);
    bool echo = in.flag();
    std::vector<uint8_t> reply = in.bytes(128);

    uint8_t request[cloud::kSntpRequestLen];
    std::memset(request, 0xEE, sizeof request);
    cloud::sntp_build_request(seconds, fraction, request);
    FUZZ_CHECK(request[0] == 0x0B, "request byte 0 is %02x", request[0]);
    FUZZ_CHECK(iot::get_be32(request, 40) == seconds && iot::get_be32(request, 44) == fraction, "transmit time not at 40");
    for (size_t i = 1; i < 40; ++i) FUZZ_CHECK(request[i] == 0, "request byte %zu is %02x", i, request[i]);

    if (echo && reply.size() >= 32) std::memcpy(reply.data() + 24, request + 40, 8);
    cloud::SntpVerdict v = cloud::sntp_check_reply(reply.data(), reply.size(), request);
    if (reply.size() < cloud::kNtpHeaderLen) {
        FUZZ_CHECK(v == cloud::SntpVerdict::kShort, "reply of %zu bytes not short", reply.size());
        return 0;
    }
    int mode = reply[0] & 7;
    bool ours = std::memcmp(reply.data() + 24, request + 40, 8) == 0;
    if (v == cloud::SntpVerdict::kAccept) {
        FUZZ_CHECK((mode == 4 || mode == 5) && ours, "accepted mode %d, ours %d", mode, int(ours));
        FUZZ_CHECK(reply[1] != 0 && (reply[0] >> 6) != 3, "accepted stratum %u, leap %u", reply[1], reply[0] >> 6);
        int64_t unix_seconds = int64_t(iot::get_be32(reply.data(), 40)) - cloud::kNtpUnixOffset;
        FUZZ_CHECK(unix_seconds >= 1577836800, "accepted a time of %lld", (long long)unix_seconds);
    }
    cloud::SntpVerdict header_only = cloud::sntp_check_reply(reply.data(), cloud::kNtpHeaderLen, request);
    FUZZ_CHECK(header_only == v, "bytes past the header changed the verdict (%d, %d)", int(v), int(header_only));
    return 0;
}
