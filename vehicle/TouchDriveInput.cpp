#include "vehicle/TouchDriveInput.h"

#include <algorithm>
#include <cmath>

namespace kx {

namespace {
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

/// -1..1 with the dead zone cut out and the rest rescaled, so the response stays continuous.
float Axis(float v) {
    v = std::clamp(Finite(v), -1.0f, 1.0f);
    const float a = std::fabs(v);
    if (a <= kTouchDeadZone) return 0.0f;
    return std::copysign((a - kTouchDeadZone) / (1.0f - kTouchDeadZone), v);
}

float Ratio(float angle, float fullLock) {
    fullLock = Finite(fullLock);
    if (fullLock <= 0.0f) return 0.0f;
    return std::clamp(Finite(angle) / fullLock, -1.0f, 1.0f);
}
}  // namespace

CarInput MapTouchInput(const TouchDriveInput& t) {
    CarInput in;
    in.handbrake = t.handbrake ? 1.0f : 0.0f;
    in.nitrous = t.nitrous;
    in.throttle = (t.gas ? 1.0f : 0.0f) - (t.brake ? 1.0f : 0.0f);
    switch (t.mode) {
        case TouchDriveMode::Buttons:
            in.steer = (t.right ? 1.0f : 0.0f) - (t.left ? 1.0f : 0.0f);
            break;
        case TouchDriveMode::Tilt:
            in.steer = Axis(Ratio(t.tiltDeg, t.tiltFullLockDeg));
            break;
        case TouchDriveMode::SteeringWheel:
            in.steer = Ratio(t.wheelDeg, t.wheelFullLockDeg);
            break;
        case TouchDriveMode::Joystick: {
            in.steer = Axis(t.stickX);
            const float y = Axis(t.stickY);
            // The pedals still work beside the stick; the stronger request wins.
            if (std::fabs(y) > std::fabs(in.throttle)) in.throttle = y;
            break;
        }
    }
    return in;
}

}  // namespace kx
