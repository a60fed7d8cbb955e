/* Pitch and roll filter and the tilt-change windows (single precision throughout). */
#include <cmath>

#include "motion/motion_loop.h"

namespace motion {

// Angle, bias and covariance start at 0. With dt 0.1 the first step has P[0][0] = 0.005 and a gain
// of 0.005 / 0.015, so a first measured angle of 30 at rate 0 yields about 10.
Kalman_t kalman_initial() {
    Kalman_t k{};
    k.Q_angle = 0.05f;
    k.Q_bias = 0.0003f;
    k.R_measure = 0.01f;
    return k;
}

// Angles 1, 2, 3, 4, 9 each return 0 and the sixth call returns 8. A tilt that has come back by
// the fifth angle gives 0.
float TiltWindow::offer(float angle) {
    if (count_ < 5) {
        angles_[count_++] = angle;
        return 0.0f;
    }
    count_ = 0;
    return std::fabs(angles_[4] - angles_[0]);
}

namespace {
constexpr float kPi = 3.14159265358979f;

/* atan(num / den) in degrees; den = 0 gives +-90 (the limit), num = den = 0 nothing. */
bool angle_of(float num, float den, float *deg) {
    if (den == 0.0f) {
        if (num == 0.0f)
            return false;
        *deg = num > 0 ? 90.0f : -90.0f;
        return true;
    }
    *deg = float(std::atan(num / den)) * 180.0f / kPi;
    return true;
}
} // namespace

bool pitch_from(const gsensor_info &g, float *deg) { return angle_of(g.x, g.z, deg); }

// The sign is flipped against pitch: y = 1, z = 1 gives -45.
bool roll_from(const gsensor_info &g, float *deg) {
    float a;
    if (!angle_of(g.y, g.z, &a))
        return false;
    *deg = -a;
    return true;
}

} // namespace motion

extern "C" float Kalman_getAngle(Kalman_t *k, float newAngle, float newRate, float dt) {
    float rate = newRate - k->bias;
    k->angle += dt * rate;

    // P[0][0] is updated first because it needs the other three entries as the previous step left
    // them.
    k->P[0][0] += dt * (dt * k->P[1][1] - k->P[0][1] - k->P[1][0] + k->Q_angle);
    k->P[0][1] -= dt * k->P[1][1];
    k->P[1][0] -= dt * k->P[1][1];
    k->P[1][1] += k->Q_bias * dt;

    float S = k->P[0][0] + k->R_measure;
    float K0 = k->P[0][0] / S;
    float K1 = k->P[1][0] / S;

    float y = newAngle - k->angle;
    k->angle += K0 * y;
    k->bias += K1 * y;

    // Copies, because the P[1][0] and P[1][1] lines need the values from before the correction.
    float P00 = k->P[0][0];
    float P01 = k->P[0][1];
    k->P[0][0] -= K0 * P00;
    k->P[0][1] -= K0 * P01;
    k->P[1][0] -= K1 * P00;
    k->P[1][1] -= K1 * P01;
    return k->angle;
}
