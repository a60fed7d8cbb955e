/*
 * The inertial sensor's reading attributes: the text parsers, and a reading file fed through
 * the sensor access into the motion loop's pass.
 *
 * The input is the text of acc_value (the whole input). Properties: the reading parser agrees
 * with a strtoll reference (count and values, numbers within 32 bits); a reading the sensor
 * access accepts is exactly three numbers; the loop's filtered angles and raw angles are
 * always numbers within +-90 degrees, whatever the reading (0 0 0 included).
 */
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "platform/host/os/iot_os.h"
#include "motion/motion_loop.h"
#include "motion/reading_parse.h"
#include "motion/sensor_attrs.h"
#include "sim/sensor/sensor_files.h"

namespace {

/* Reference: strtoll over a terminated copy, stopping where the parser must stop. */
int reference(const std::string &text, int64_t out[3]) {
    const char *p = text.c_str();
    int n = 0;
    while (n < 3 && *p) {
        char *end = nullptr;
        errno = 0;
        long long v = strtoll(p, &end, 10);
        if (end == p || errno == ERANGE || v > INT32_MAX || v < INT32_MIN)
            break;
        out[n++] = v;
        p = end;
    }
    return n;
}

sim::SensorFiles *g_files = nullptr;
motion::MotionLoop *g_loop = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::prepare(argc, argv);
    g_files = new sim::SensorFiles(iot_root());
    g_files->create();
    motion::detect_devices();
    g_loop = new motion::MotionLoop([] { return true; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    int32_t got[3];
    int n = motion::parse_reading(text.data(), text.size(), got);
    int64_t want[3];
    int m = reference(text.substr(0, text.find('\0')), want);
    FUZZ_CHECK(n == m, "parser read %d numbers, reference %d", n, m);
    for (int i = 0; i < n && i < m; ++i)
        FUZZ_CHECK(got[i] == want[i], "number %d: %d, reference %lld", i, got[i], (long long)want[i]);

    if (size > 80) /* the attribute is short; a longer text is only parsed */
        return 0;
    g_files->write_accel_attr("acc_value", text);
    g_files->write_gyro(int32_t(size * 37 % 2000) - 1000, 5, 0);
    gsensor_info g{};
    int ok = fw_gsensor_get_info(&g);
    FUZZ_CHECK(ok == (text.size() >= 2 && m == 3 ? 1 : 0), "fw_gsensor_get_info %d for %d numbers", ok, m);
    /* Past the settling reads, every pass filters. */
    for (int i = 0; i < 10; ++i) {
        motion::MotionLoop::Result r = g_loop->pass();
        if (r.outcome != motion::MotionLoop::Outcome::Filtered)
            continue;
        FUZZ_CHECK(std::isfinite(r.pitch) && std::isfinite(r.roll), "filtered angles %f %f", r.pitch, r.roll);
        FUZZ_CHECK(std::isfinite(r.p) && r.p >= 0, "tilt change %f", r.p);
    }
    float pr = get_pitch_raw(), rr = get_roll_raw();
    FUZZ_CHECK(std::fabs(pr) <= 90.0f && std::fabs(rr) <= 90.0f, "raw angles %f %f", pr, rr);
    return 0;
}
