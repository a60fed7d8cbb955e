// Sensor access over the sysfs attributes: detection, readings, scales, settings.
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/host/os/iot_os.h"

#include "core/companion.h"
#include "sensor_fixture.h"

namespace {

using motion_test::SensorFixture;

// One start-up scenario. An input number of -1 with an empty name describes a device that is
// absent; want_result is what sensor_mdm_init must return, and want_print is a fragment that must
// occur somewhere in what it prints.
struct DetectCase {
    int accel_input, gyro_input;
    const char *accel_name, *gyro_name;
    int want_result;
    const char *want_print;
};

class Detection : public ::testing::TestWithParam<DetectCase> {};

// Builds a sensor tree from the parameters, runs the real start-up on it and judges it by its
// return value, its console output and, on success, the device numbers and the attributes it
// wrote.
TEST_P(Detection, FindsBothDevicesOrSaysWhichIsMissing) {
    const DetectCase &c = GetParam();
    iot_test::SandboxRoot root;
    sim::SensorFiles files(root.path(), {c.accel_input, c.gyro_input, c.accel_name, c.gyro_name});
    ASSERT_TRUE(files.create());
    // The loop thread this may start sleeps through the seam: it stops at once.
    static const IotClockSeam quick{nullptr, nullptr, [](uint32_t) { usleep(1000); }};
    // Installed before the start-up, because the loop thread may begin sleeping as soon as it
    // exists. The replacement sleeps 1 ms whatever duration is asked for, and it is static so the
    // pointer handed over stays valid.
    iot_clock_set_seam(&quick);
    testing::internal::CaptureStdout();
    int r = sensor_mdm_init();
    std::string out = testing::internal::GetCapturedStdout();
    // Called whatever the result was, and before the seam is removed, so a thread that is still
    // finishing keeps its short sleeps.
    sensor_handle_thread_destroy();
    iot_clock_set_seam(nullptr);
    EXPECT_EQ(r, c.want_result) << out;
    EXPECT_NE(out.find(c.want_print), std::string::npos) << out;
    // The device numbers and switches are compared only after a successful start-up; a failed one
    // is judged by its result and message.
    if (r == 1) {
        EXPECT_EQ(bmi160_accel_fid, c.accel_input);
        EXPECT_EQ(bmi160_gyro_fid, c.gyro_input);
        // Switched on: the last of the enable toggles and the driver's power.
        EXPECT_EQ(files.read_accel_attr("enable"), "1");
        EXPECT_EQ(files.read_gyro_attr("gyro_enable"), "1");
        EXPECT_EQ(root.read("/sys/bus/i2c/drivers/bmi160/codec_power"), "1");
    }
}

// The 3/2 case has the accelerometer on the higher input number, so the numbers must come from the
// names and not from their order. In the last case input 1 exists but carries an unknown name,
// which counts as a missing gyroscope.
INSTANTIATE_TEST_SUITE_P(
    Sensor, Detection,
    ::testing::Values(DetectCase{0, 1, "icm42607_accel", "icm42607_gyro", 1, "nRange:0"},
                      DetectCase{3, 2, "mi220_accel", "mi220_gyro", 1, "nRange:0"},
                      DetectCase{-1, 1, "", "icm42607_gyro", 0, "## bmi160_accel_fid == 0xff"},
                      DetectCase{0, -1, "icm42607_accel", "", 0, "## bmi160_gyro_fid == 0xff"},
                      DetectCase{0, 1, "icm42607_accel", "some_other_device", 0, "## bmi160_gyro_fid == 0xff"}));

TEST_F(SensorFixture, ReadingsAreCountsOverTheRangeScale) {
    ASSERT_TRUE(files_.write_acc(0, 0, 16384));
    gsensor_info g{0, 0, 0, 7.5f};
    ASSERT_EQ(fw_gsensor_get_info(&g), 1);
    EXPECT_FLOAT_EQ(g.x, 0);
    EXPECT_FLOAT_EQ(g.y, 0);
    EXPECT_FLOAT_EQ(g.z, 1.0f);
    EXPECT_FLOAT_EQ(g.w, 7.5f) << "the fourth value is the caller's";

    // Range 3 is 2048 counts per g; setting it writes the index and changes the scale.
    ASSERT_EQ(fw_gsensor_set_measure_range(3), 1);
    EXPECT_EQ(files_.accel_range(), 3);
    // At 2048 counts per g these become -2048/2048 = -1, 1024/2048 = 0.5 and 4096/2048 = 2. Under
    // the previous scale of 16384 the last would be only 0.25, so a stale scale fails here.
    ASSERT_TRUE(files_.write_acc(-2048, 1024, 4096));
    ASSERT_EQ(fw_gsensor_get_info(&g), 1);
    EXPECT_FLOAT_EQ(g.x, -1.0f);
    EXPECT_FLOAT_EQ(g.y, 0.5f);
    EXPECT_FLOAT_EQ(g.z, 2.0f);
    ASSERT_EQ(fw_gsensor_set_measure_range(0), 1);

    // At range 0 the divisor is 16.384 x 360 / 6.283, about 938.76, so these counts give roughly
    // 1.0003 and -1.9994.
    ASSERT_TRUE(files_.write_gyro(939, -1877, 0));
    gyroscope_info r{};
    ASSERT_EQ(fw_gyroscope_get_info(&r), 1);
    EXPECT_NEAR(r.x, 939 / 938.7618, 1e-5);
    EXPECT_NEAR(r.y, -1877 / 938.7618, 1e-5);
}

TEST(SensorScales, FollowTheRangeIndex) {
    // Accelerometer: counts per g; indexes outside 1-3 take 16384.
    const std::pair<int, float> acc[] = {{0, 16384}, {1, 8192}, {2, 4096}, {3, 2048}, {4, 16384}, {-1, 16384}};
    for (auto [range, want] : acc)
        EXPECT_FLOAT_EQ(motion::accel_scale_for(range), want) << range;
    // Gyroscope: sensitivity x 360 / 6.283, independent of the table in the code.
    for (int range = 0; range <= 4; ++range)
        EXPECT_NEAR(motion::gyro_scale_for(range), 16.384 * (1 << range) * 360 / 6.283, 1e-2) << range;
    // An index beyond 4 falls back to the scale of range 0, as the accelerometer's does.
    EXPECT_NEAR(motion::gyro_scale_for(7), 938.7618, 1e-3);
}

TEST_F(SensorFixture, MalformedReadingsFailAndTheCompanionFormZeroes) {
    // In turn: nothing, too few numbers, no numbers, a bad third number, and a first number too
    // large for a 32-bit int.
    const char *bad[] = {"", "5", "1 2", "a b c", "1 2 x", "99999999999 1 1"};
    for (const char *text : bad) {
        ASSERT_TRUE(files_.write_accel_attr("acc_value", text));
        gsensor_info g{1, 1, 1, 1};
        EXPECT_EQ(fw_gsensor_get_info(&g), 0) << '"' << text << '"';
        testing::internal::CaptureStdout();
        EXPECT_EQ(get_mdm_measure_gsensor_info(&g), 0);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("## get gsensor failed"), std::string::npos);
        // The members started at 1, so a sum of 0 shows they were cleared, w included, although a
        // successful fw_gsensor_get_info leaves w to the caller.
        EXPECT_EQ(g.x + g.y + g.z + g.w, 0) << "zeroed on failure";
    }
    // Leading blanks, an explicit plus sign and a trailing newline are all accepted.
    ASSERT_TRUE(files_.write_accel_attr("acc_value", "  -12 +34 56\n"));
    gsensor_info g{};
    EXPECT_EQ(fw_gsensor_get_info(&g), 1);
    EXPECT_FLOAT_EQ(g.x * 16384, -12);
}

/* The descriptors of this process open on files whose path ends with name. */
std::vector<int> fds_on(const std::string &name) {
    std::vector<int> out;
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return out;
    while (dirent *e = readdir(d)) {
        char target[512];
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        // The entries "." and ".." are no symbolic links, so readlink fails on them and they are
        // skipped.
        if (n <= 0)
            continue;
        // readlink adds no terminator; the size passed above leaves one byte for it.
        target[n] = 0;
        std::string t = target;
        // Callers pass the name with its leading slash, so that only a whole file name matches.
        if (t.size() >= name.size() && t.compare(t.size() - name.size(), name.size(), name) == 0)
            out.push_back(atoi(e->d_name));
    }
    closedir(d);
    return out;
}

TEST_F(SensorFixture, ReadingFilesStayOpenAndShowEachNewValue) {
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(files_.write_acc(100 * i, 0, 16384));
        ASSERT_TRUE(files_.write_gyro(0, 50 * i, 0));
        gsensor_info g{};
        gyroscope_info r{};
        ASSERT_EQ(fw_gsensor_get_info(&g), 1);
        ASSERT_EQ(fw_gyroscope_get_info(&r), 1);
        EXPECT_FLOAT_EQ(g.x * 16384, 100.0f * i);
        EXPECT_NEAR(r.y * 938.7618, 50.0 * i, 1e-3);
    }
    EXPECT_EQ(fds_on("/acc_value").size(), 1u) << "one descriptor, kept";
    EXPECT_EQ(fds_on("/gyro_value").size(), 1u);
}

TEST_F(SensorFixture, AReadingFileThatFailsIsOpenedAnew) {
    ASSERT_TRUE(files_.write_acc(7, 0, 16384));
    gsensor_info g{};
    ASSERT_EQ(fw_gsensor_get_info(&g), 1);

    /* The kept descriptor goes bad under the reader (here: it now names a directory). */
    auto break_kept = [this] {
        // Needs exactly one kept descriptor, so a successful reading must come first. A failed
        // ASSERT leaves only this lambda, not the test.
        std::vector<int> kept = fds_on("/acc_value");
        ASSERT_EQ(kept.size(), 1u);
        int dir = open(root_.path().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(dir, 0);
        // dup2 puts the directory under the number the reader still holds, so its next read fails
        // without it having closed anything.
        ASSERT_EQ(dup2(dir, kept[0]), kept[0]);
        close(dir);
    };
    break_kept();
    ASSERT_TRUE(files_.write_acc(9, 0, 16384));
    ASSERT_EQ(fw_gsensor_get_info(&g), 1) << "opened once more and read";
    EXPECT_FLOAT_EQ(g.x * 16384, 9);

    /* A file that cannot be read even when opened anew fails, and is not kept. */
    break_kept();
    std::string path = files_.accel_dir() + "/acc_value";
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    // Called twice: the first call starts from the broken descriptor, the second from whatever the
    // first left behind.
    EXPECT_EQ(fw_gsensor_get_info(&g), 0);
    EXPECT_EQ(fw_gsensor_get_info(&g), 0);
    // The directory bears the attribute's name, so a descriptor left open on it would be found
    // here.
    EXPECT_TRUE(fds_on("/acc_value").empty());
    std::filesystem::remove(path);
    ASSERT_TRUE(files_.write_acc(11, 0, 16384));
    ASSERT_EQ(fw_gsensor_get_info(&g), 1);
    EXPECT_FLOAT_EQ(g.x * 16384, 11);
}

TEST_F(SensorFixture, SettersRefuseOutOfRangeWithoutWriting) {
    struct Setter {
        int (*fn)(int);
        const char *attr;
        bool gyro;
        int lo, hi;
    };
    const Setter setters[] = {
        {fw_gsensor_set_threshold, "anymot_threshold", false, 1, 255},
        {fw_gsensor_set_duration, "anymot_duration", false, 0, 3},
        {fw_gsensor_set_sampled_frequency, "acc_odr", false, 5, 12},
        {fw_gyroscope_set_sampled_frequency, "gyro_odr", true, 5, 12},
        {fw_gsensor_set_measure_range, "acc_range", false, 0, 3},
        {fw_gyroscope_set_measure_range, "gyro_range", true, 0, 4},
    };
    for (const Setter &s : setters) {
        auto read = [&] { return s.gyro ? files_.read_gyro_attr(s.attr) : files_.read_accel_attr(s.attr); };
        std::string before = read();
        EXPECT_EQ(s.fn(s.lo - 1), -1) << s.attr;
        EXPECT_EQ(s.fn(s.hi + 1), -1) << s.attr;
        EXPECT_EQ(read(), before) << s.attr;
        // The upper limit is set first and the lower one last, so each attribute ends at its lower
        // limit; the sampled frequency read after the loop is therefore 5.
        EXPECT_EQ(s.fn(s.hi), 1) << s.attr;
        EXPECT_EQ(read(), std::to_string(s.hi)) << s.attr;
        EXPECT_EQ(s.fn(s.lo), 1) << s.attr;
    }
    int v = 0;
    EXPECT_EQ(fw_gsensor_get_sampled_frequency(&v), 1);
    EXPECT_EQ(v, 5);
    fw_gsensor_set_measure_range(0);
    fw_gyroscope_set_measure_range(0);
}

TEST_F(SensorFixture, TemperatureWord) {
    // Words below 0x8000 give word/512 + 23, so 0x400 is 2 + 23 = 25. Above it the rule is
    // word/1024 - 40, so 0x8400 is 33 - 40 = -7. 0x8000 itself is a special case: that rule would
    // give -8, but 0 is expected.
    const std::pair<const char *, double> cases[] = {
        {"0x8000", 0.0}, {"0x8400", 0x8400 / 1024.0 - 40}, {"0x0000", 23.0}, {"0x400", 25.0}, {"0x7fff", 0x7fff / 512.0 + 23}};
    for (auto [text, want] : cases) {
        ASSERT_TRUE(files_.write_accel_attr("temperature", text));
        // Starts at -1 so that the expected 0.0 cannot be a value left untouched.
        double t = -1;
        ASSERT_EQ(zt_gsensor_get_temp_info(&t), 1) << text;
        EXPECT_DOUBLE_EQ(t, want) << text;
    }
    ASSERT_TRUE(files_.write_accel_attr("temperature", "warm"));
    double t;
    EXPECT_EQ(zt_gsensor_get_temp_info(&t), 0);
}

TEST_F(SensorFixture, CompanionSettingsGoToTheSensorAndComeBackFromIt) {
    EXPECT_EQ(iot_set_measure_gsensor(4, 30, 2), 1);
    EXPECT_EQ(files_.read_accel_attr("anymot_threshold"), "30");
    EXPECT_EQ(files_.read_accel_attr("anymot_duration"), "2");
    // Changed behind the box's back: the read-back says what the sensor holds.
    ASSERT_TRUE(files_.write_accel_attr("anymot_threshold", "77"));
    int level = -1, threshold = -1, duration = -1;
    EXPECT_EQ(iot_get_measure_gsensor(&level, &threshold, &duration), 1);
    EXPECT_EQ(level, 4);
    EXPECT_EQ(threshold, 77);
    EXPECT_EQ(duration, 2);

    EXPECT_EQ(iot_set_mcu_locked(200, 3), 1);
    EXPECT_EQ(files_.read_accel_attr("anymot_threshold"), "200");
    // The setter below refuses 0 with -1; this call reports the refusal as 0, and the sensor keeps
    // 200.
    EXPECT_EQ(iot_set_mcu_locked(0, 3), 0) << "threshold out of range";
    EXPECT_EQ(files_.read_accel_attr("anymot_threshold"), "200");
}

TEST(CompanionSettings, WithoutASensorTheReadBackFails) {
    iot_test::SandboxRoot root;
    // Detection runs on a sandbox without a sensor tree, so device numbers found by an earlier
    // test do not carry over.
    motion::detect_devices();
    int level, threshold, duration;
    EXPECT_EQ(iot_get_measure_gsensor(&level, &threshold, &duration), 0);
    EXPECT_EQ(iot_set_mcu_locked(20, 1), 0);
}

TEST(GpioSetUp, WritesTheLinesAndTheAmplifier) {
    iot_test::SandboxRoot root;
    ASSERT_TRUE(sim::SensorFiles(root.path()).create());
    EXPECT_EQ(init_lte_gpio(), 1);
    EXPECT_EQ(init_lna_gpio(), 1);
    EXPECT_EQ(init_can_gpio(), 1);
    EXPECT_EQ(root.read("/sys/bus/platform/drivers/mdm9607-asoc-tomtom/audio_pa_mode"), "4");
    EXPECT_EQ(root.read("/sys/bus/platform/drivers/ledctrl/gps_led"), "1");
    EXPECT_EQ(root.read("/sys/class/gpio/gpio4/direction"), "out");
    EXPECT_EQ(root.read("/sys/class/gpio/gpio4/value"), "1");
    EXPECT_EQ(root.read("/sys/class/gpio/gpio7/value"), "1");
    // The reported status must follow the gpio4 value: 1 after the set-up, 0 once fw_lna_disable
    // has written 0 to it.
    EXPECT_EQ(get_lna_status(), 1);
    EXPECT_EQ(fw_lna_disable(), 1);
    EXPECT_EQ(root.read("/sys/class/gpio/gpio4/value"), "0");
    EXPECT_EQ(get_lna_status(), 0);
}

} // namespace
