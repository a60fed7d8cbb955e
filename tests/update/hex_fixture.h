/*
 * Fixtures for the HEX builder tests: a sandbox root, no real one-second pauses, Intel HEX
 * lines written by hand, srec_cat conversions and an independent bitwise CRC-32/MPEG-2.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/os/iot_os.h"
#include "support/sandbox.h"

namespace hexfix {

/* One record line without its line end. */
inline std::string record(uint8_t type, uint16_t address, const std::vector<uint8_t> &data) {
    char buf[16];
    std::string s = ":";
    unsigned sum = unsigned(data.size()) + (address >> 8) + (address & 0xFF) + type;
    snprintf(buf, sizeof buf, "%02X%04X%02X", unsigned(data.size()), address, type);
    s += buf;
    for (uint8_t b : data) {
        snprintf(buf, sizeof buf, "%02X", b);
        s += buf;
        sum += b;
    }
    snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return s + buf;
}

inline std::string ext(uint16_t high) { return record(4, 0, {uint8_t(high >> 8), uint8_t(high)}); }
inline std::string eof() { return ":00000001FF"; }

inline std::string join(const std::vector<std::string> &lines, const char *end = "\n") {
    std::string s;
    for (const auto &l : lines) s += l + end;
    return s;
}

inline uint32_t mpeg2_bitwise(const uint8_t *p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint32_t(p[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

inline uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

/* Deterministic pseudo-random bytes. */
inline std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (auto &b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return v;
}

inline bool sh(const std::string &cmd) { return system((cmd + " 2>/dev/null").c_str()) == 0; }

/* A sandbox whose sleeps return at once (the builders pause a second after reading). */
class HexSandbox {
public:
    HexSandbox() {
        static const IotClockSeam seam{nullptr, nullptr, [](uint32_t) {}};
        iot_clock_set_seam(&seam);
    }
    ~HexSandbox() { iot_clock_set_seam(nullptr); }
    iot_test::SandboxRoot root;
};

} // namespace hexfix
