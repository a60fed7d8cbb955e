// A sandbox with the simulated sensor's sysfs tree; the box's device numbers and scales are
// set from it as the start-up would (without starting the motion loop).
#pragma once

#include <gtest/gtest.h>

#include "motion/motion.h"
#include "motion/sensor_attrs.h"
#include "sim/sensor/sensor_files.h"
#include "support/sandbox.h"

namespace motion_test {

class SensorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(files_.create());
        motion::detect_devices();
        int range;
        ASSERT_EQ(gsensor_get_measure_range(&range), 1);
        ASSERT_EQ(gyroscope_get_measure_range(&range), 1);
        clear_alarm_info_t();
        uint8_t bits;
        get_alarm_info_t(&bits);
        clear_alarm_info_t();
        set_ebike_move_status(0);
    }

    iot_test::SandboxRoot root_;
    sim::SensorFiles files_{root_.path()};
};

} // namespace motion_test
