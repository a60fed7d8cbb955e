/*
 * What the fuzz targets share: a property check that stops the run with a message (libFuzzer
 * then keeps the input as a finding), an input reader, a private sandbox root for targets
 * that touch files, and a device table that records every frame and message the library
 * sends instead of writing it to a port or a broker.
 *
 * Every target also links platform_stubs.cpp, which stands in for the few calls that would
 * end or outlive one input: reboot and power-off return as a refusing kernel would, file
 * system flushes (sync, fsync) do nothing, and Thread_start runs no thread (the request is
 * counted). So a target runs single-threaded and every input starts from the state the last
 * one left.
 */
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <ctime>
#include <string>
#include <vector>

#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/device_table.h"
#include "links/caret_frame.h"
#include "links/frame.h"
#include "platform/host/os/iot_os.h"
#include "sim/world/world.h"

namespace fuzz {

[[noreturn]] inline void fail(const char *file, int line, const char *fmt, ...) {
    std::fprintf(stderr, "%s:%d: property violated: ", file, line);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::abort();
}

/* FUZZ_CHECK(cond, "printf format", ...): a property every input must keep. */
#define FUZZ_CHECK(cond, ...)                                                   \
    do {                                                                        \
        if (!(cond)) ::fuzz::fail(__FILE__, __LINE__, "(" #cond ") " __VA_ARGS__); \
    } while (0)

/* Reads a fuzz input front to back, so a seed is easy to write by hand: fields in order,
 * little-endian; past the end every read gives zeros and empty runs. */
class Reader {
public:
    Reader(const uint8_t *data, size_t size) : p_(data), left_(size) {}
    size_t left() const { return left_; }
    uint8_t u8() { return left_ ? (--left_, *p_++) : 0; }
    uint16_t u16() { return uint16_t(u8() | u8() << 8); }
    bool flag() { return u8() & 1; }
    /* A value in [0, n) from one byte (n <= 256). */
    size_t below(size_t n) { return n ? u8() % n : 0; }
    /* Up to n bytes (fewer at the end). */
    std::vector<uint8_t> bytes(size_t n) {
        n = n < left_ ? n : left_;
        std::vector<uint8_t> v(p_, p_ + n);
        p_ += n;
        left_ -= n;
        return v;
    }
    /* A length byte, then that many bytes. */
    std::vector<uint8_t> run() { return bytes(u8()); }
    std::string text() {
        std::vector<uint8_t> v = run();
        return std::string(v.begin(), v.end());
    }

private:
    const uint8_t *p_;
    size_t left_;
};

/* A sandbox root below $TMPDIR (scripts/fuzz points it into the build directory and wipes
 * it) with the device tree and default settings of a bench box, IOT_ROOT set and the working directory at the root, as the launcher has it, so
 * "iot/conf/iot.ini" resolves inside. Made once per process, removed at exit. */
inline const std::string &sandbox_root() {
    static const std::string root = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/iot-fuzz-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) fail(__FILE__, __LINE__, "mkdtemp %s", buf.data());
        std::string r(buf.data());
        if (!sim::World::create_tree(r)) fail(__FILE__, __LINE__, "device tree below %s", r.c_str());
        setenv("IOT_ROOT", r.c_str(), 1);
        if (chdir(r.c_str()) != 0) fail(__FILE__, __LINE__, "chdir %s", r.c_str());
        static std::string to_remove = r;
        std::atexit([] {
            std::string cmd = "rm -rf '" + to_remove + "'";
            if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", to_remove.c_str());
        });
        return r;
    }();
    return root;
}

/* What platform_stubs.cpp saw since the last reset_platform(). */
struct PlatformCalls {
    int reboots = 0;
    int poweroffs = 0;
    int threads = 0;
};
PlatformCalls &platform_calls();
inline void reset_platform() { platform_calls() = PlatformCalls{}; }

/* Sends the library's console lines (dmsg, dhex, printf) to /dev/null unless FUZZ_VERBOSE
 * is set; libFuzzer and the property checks write to standard error. */
inline void quiet_console() {
    if (std::getenv("FUZZ_VERBOSE")) return;
    if (!std::freopen("/dev/null", "w", stdout)) fail(__FILE__, __LINE__, "cannot silence stdout");
}

/* Sleeps through the clock seam return at once and move a virtual clock forward instead, so
 * retries and back-offs (the modem services absent, a peer that never answers) cost no time. */
namespace detail {
inline std::atomic<int64_t> &skipped_ms() {
    static std::atomic<int64_t> ms{0};
    return ms;
}
inline int64_t now_ms(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 + skipped_ms().load();
}
inline int64_t real_ms() { return now_ms(CLOCK_REALTIME); }
inline int64_t mono_ms() { return now_ms(CLOCK_MONOTONIC); }
inline void skip_ms(uint32_t ms) { skipped_ms() += ms; }
} // namespace detail
inline void instant_sleeps() {
    static const IotClockSeam seam{detail::real_ms, detail::mono_ms, detail::skip_ms};
    iot_clock_set_seam(&seam);
}

/* One thing the library sent: which way and the bytes (for publishes the topic too). */
struct Sent {
    enum Way { gd32, bluetooth, ecu, publish, own_topic } way;
    std::string topic;
    std::vector<uint8_t> bytes;
};

inline std::vector<Sent> &sent() {
    static std::vector<Sent> s;
    return s;
}

namespace detail {
inline int record(Sent::Way w, const uint8_t *d, int len, const char *topic = nullptr) {
    FUZZ_CHECK(len >= 0 && (d || len == 0), "send of %d bytes", len);
    sent().push_back({w, topic ? topic : "", std::vector<uint8_t>(d, d + len)});
    return len;
}
inline int to_gd32(const uint8_t *d, int len) { return record(Sent::gd32, d, len); }
inline int to_ble(const uint8_t *d, int len) { return record(Sent::bluetooth, d, len); }
inline int to_ecu(const uint8_t *d, int len) { return record(Sent::ecu, d, len); }
inline int publish(const char *topic, const char *payload, int len) {
    FUZZ_CHECK(topic != nullptr, "publish without a topic");
    return record(Sent::publish, reinterpret_cast<const uint8_t *>(payload), len, topic) > 0 || len == 0;
}
inline int own(const uint8_t *d, int len) { return record(Sent::own_topic, d, len) > 0 || len == 0; }
inline int ok_register_frame(dev_frame_recv_cb) { return 0; }
inline int ok_register_yun(dev_yun_recv_cb) { return 0; }
} // namespace detail

/* Registers the recording device table (once; the library keeps the first table). */
inline void register_recording_table() {
    static const dev_opencpu_ops table = [] {
        dev_opencpu_ops t{};
        t.mqtt_pub = detail::own;
        t.mqtt_post = detail::publish;
        t.mqtt_recv_register = detail::ok_register_yun;
        t.send_to_bluetooth = detail::to_ble;
        t.send_to_GD32 = detail::to_gd32;
        t.send_to_ECU = detail::to_ecu;
        t.bluetooth_recv_register = detail::ok_register_frame;
        t.GD32_recv_register = detail::ok_register_frame;
        t.ECU_recv_register = detail::ok_register_frame;
        return t;
    }();
    static const bool done = dev_opencpu_register(&table) == 1;
    if (!done) fail(__FILE__, __LINE__, "device table already registered");
}

/* Makes the relative paths among the fuzzer's arguments (inputs, corpus directories and the
 * artifact options) absolute, before the sandbox root becomes the working directory:
 * libFuzzer opens them only after LLVMFuzzerInitialize. */
inline void absolute_arguments(int *argc, char ***argv) {
    if (!argc || !argv) return;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) fail(__FILE__, __LINE__, "getcwd");
    for (int i = 1; i < *argc; ++i) {
        std::string arg = (*argv)[i];
        std::string flag;
        if (arg[0] == '-') {
            size_t eq = arg.find('=');
            std::string name = arg.substr(0, eq == std::string::npos ? 0 : eq + 1);
            if (name != "-artifact_prefix=" && name != "-exact_artifact_path=" && name != "-dict=") continue;
            flag = name;
            arg = arg.substr(name.size());
        }
        if (arg.empty() || arg[0] == '/') continue;
        (*argv)[i] = strdup((flag + cwd + "/" + arg).c_str()); /* kept for the process's life */
    }
}

/* The usual start of a target's LLVMFuzzerInitialize (given its arguments): relative paths
 * made absolute, quiet console, sandbox root, instant sleeps, the recording device table. */
inline void prepare(int *argc = nullptr, char ***argv = nullptr) {
    absolute_arguments(argc, argv);
    quiet_console();
    sandbox_root();
    instant_sleeps();
    register_recording_table();
}

inline std::string hex(const uint8_t *p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x ", p[i]);
        s += b;
    }
    return s;
}

/* A whole, valid bus frame, as long as its length field says. */
inline void check_bus_frame(const uint8_t *f, size_t n, const char *what) {
    FUZZ_CHECK(links::frame_check(f, n) == links::FrameCheck::ok, "%s: bad frame %s", what, hex(f, n).c_str());
    FUZZ_CHECK(size_t(links::frame_len_field(f)) + FRAME_OVERHEAD == n, "%s: length field of %s", what, hex(f, n).c_str());
}

/* Every frame the library put on a serial link is a whole, valid bus frame; to the BLE chip
 * also a valid caret frame, or an "AT>" package (41 54 3e 00 05, length, bus frame, CR LF). */
inline void check_sent_frames() {
    for (const Sent &s : sent()) {
        if (s.way != Sent::gd32 && s.way != Sent::bluetooth && s.way != Sent::ecu) continue;
        const uint8_t *f = s.bytes.data();
        size_t n = s.bytes.size();
        if (s.way == Sent::bluetooth && n > 0 && f[0] == CARET_START) {
            FUZZ_CHECK(links::caret_valid(f, n), "bad caret frame to the BLE chip: %s", hex(f, n).c_str());
        } else if (s.way == Sent::bluetooth && n >= 3 && std::memcmp(f, "AT>", 3) == 0) {
            FUZZ_CHECK(n >= 8 && f[3] == 0x00 && f[4] == 0x05 && f[5] == n - 8 && f[n - 2] == '\r' && f[n - 1] == '\n',
                       "bad AT> package: %s", hex(f, n).c_str());
            check_bus_frame(f + 6, n - 8, "in an AT> package");
        } else {
            check_bus_frame(f, n, s.way == Sent::gd32 ? "to the GD32" : s.way == Sent::bluetooth ? "to the BLE chip" : "to the dealer link");
        }
    }
}

} // namespace fuzz
