/*
 * The motion loop thread and the indications it raises.
 *
 * Thread: one, started by sensor_mdm_init (or load_sensor_loop). After a 10 s start delay it
 * checks once a second whether it should run (not in factory mode, working or test mode on)
 * and, while it should, sleeps 100 ms and runs one pass. Sleeps go through the clock seam.
 * A stop request ends it within a second; sensor_handle_thread_destroy waits for that.
 *
 * Indications: alarm_info, BikeMoveStatus and the raw angles are atomics written by the loop
 * and read by the telemetry and GNSS threads. The alarm bits are handed to the telemetry
 * report with get_alarm_info_t and cleared with clear_alarm_info_t, which clears only the bits
 * handed out, so an alarm raised in between is reported by the next record.
 */
#include "motion/motion_loop.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "core/config.h"
#include "core/thread.h"
#include "links/bike_state.h"
#include "links/dealer_link.h"
#include "platform/host/os/iot_os.h"

namespace motion {
namespace {

std::atomic<uint8_t> g_alarm_info{0};
std::atomic<uint8_t> g_alarm_handed_out{0};
std::atomic<uint8_t> g_bike_move_status{0};
std::atomic<float> g_pitch_raw{0.0f};
std::atomic<float> g_roll_raw{0.0f};

/* Thread control. */
std::mutex g_thread_mu;
std::condition_variable g_thread_cv;
bool g_thread_running = false;
std::atomic<bool> g_stop{false};

void *sensor_handle_loop(void *) {
    Thread_set_name("motion");
    for (uint32_t s = 0; s < kStartDelayS && !g_stop.load(); ++s)
        iot_sleep(1);
    while (!g_stop.load()) {
        if (!loop_should_run()) {
            iot_sleep(1);
            continue;
        }
        iot_sleep_ms(kLoopPeriodMs);
        loop().pass();
    }
    std::lock_guard<std::mutex> lk(g_thread_mu);
    g_thread_running = false;
    g_thread_cv.notify_all();
    return nullptr;
}

} // namespace

void raise_alarm(uint8_t bits) { g_alarm_info.fetch_or(bits); }

void set_raw_angles(float pitch, float roll) {
    g_pitch_raw.store(pitch);
    g_roll_raw.store(roll);
}

MotionLoop::MotionLoop(std::function<bool()> motor_locked) : motor_locked_(std::move(motor_locked)) {
    if (!motor_locked_)
        motor_locked_ = [] { return get_MotorLockStatus() == 1; };
}

MotionLoop::Result MotionLoop::pass() {
    Result res;
    gsensor_info acc{};
    if (fw_gsensor_get_info(&acc) != 1)
        return res;
    if (++reads_ <= uint32_t(kDiscardedReads)) {
        res.outcome = Outcome::Settling;
        return res;
    }
    /* An undefined angle (x or y and z all 0) keeps the previous raw angle and estimate. */
    float pitch_raw = g_pitch_raw.load(), roll_raw = g_roll_raw.load();
    bool pitch_ok = pitch_from(acc, &pitch_raw);
    bool roll_ok = roll_from(acc, &roll_raw);
    set_raw_angles(pitch_raw, roll_raw);

    gyroscope_info gyro{};
    if (fw_gyroscope_get_info(&gyro) != 1)
        return res;
    res.outcome = Outcome::Filtered;
    res.pitch = pitch_ok ? Kalman_getAngle(&kalman_pitch_, pitch_raw, gyro.x, kLoopDt) : kalman_pitch_.angle;
    res.roll = roll_ok ? Kalman_getAngle(&kalman_roll_, roll_raw, gyro.y, kLoopDt) : kalman_roll_.angle;
    res.p = pitch_window_.offer(res.pitch);
    res.r = roll_window_.offer(res.roll);

    if (res.p > kMoveDegrees) {
        g_bike_move_status.store(1);
        if (motor_locked_())
            raise_alarm(IOT_ALARM_MOVE_LOCKED);
        printf("  angle_offset > 3,  = %.2f %.2f \r\n", res.p, res.r);
    }
    if (res.p > kFallDegrees) {
        raise_alarm(IOT_ALARM_FALL);
        printf("  angle_offset > 60,   = %.2f %.2f \r\n", res.p, res.r);
    }
    return res;
}

MotionLoop &loop() {
    static MotionLoop instance;
    return instance;
}

bool loop_should_run() {
    if (get_factory_mode() == 1)
        return false;
    return get_workingMode() == 1 || get_TestMode() == 1;
}

} // namespace motion

extern "C" {

int get_alarm_info_t(uint8_t *out) {
    uint8_t bits = motion::g_alarm_info.load();
    motion::g_alarm_handed_out.store(bits);
    if (out)
        *out = bits;
    return 1;
}

void clear_alarm_info_t(void) {
    uint8_t handed = motion::g_alarm_handed_out.exchange(0);
    motion::g_alarm_info.fetch_and(uint8_t(~handed));
}

uint8_t get_ebike_move_status(void) { return motion::g_bike_move_status.load(); }
void set_ebike_move_status(uint8_t v) { motion::g_bike_move_status.store(v); }
float get_pitch_raw(void) { return motion::g_pitch_raw.load(); }
float get_roll_raw(void) { return motion::g_roll_raw.load(); }

float get_pitch_offset(float angle) { return motion::loop().pitch_window().offer(angle); }
float get_roll_offset(float angle) { return motion::loop().roll_window().offer(angle); }

int sensor_handle_thread_create(void) {
    std::lock_guard<std::mutex> lk(motion::g_thread_mu);
    if (motion::g_thread_running)
        return 1;
    motion::g_stop.store(false);
    if (!Thread_start(motion::sensor_handle_loop, nullptr))
        return 0;
    motion::g_thread_running = true;
    return 1;
}

int load_sensor_loop(void) { return sensor_handle_thread_create(); }

int sensor_handle_thread_destroy(void) {
    std::unique_lock<std::mutex> lk(motion::g_thread_mu);
    motion::g_stop.store(true);
    motion::g_thread_cv.wait(lk, [] { return !motion::g_thread_running; });
    return 1;
}

} // extern "C"
