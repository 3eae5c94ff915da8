/*
 * Turns a gamepad's state into a car's controls and merges two sets of controls into one. Sticks
 * and triggers pass through the dead zone first, while buttons count as fully on or off.
 */
#include "core/input/Gamepad.h"

#include <algorithm>
#include <cmath>

namespace kx {

namespace {

/// `v` with the dead zone cut out and the rest stretched to the full range; NaN reads 0.
float Shaped(float v, float deadZone, float lo) {
    if (!std::isfinite(v)) return 0;
    v = std::clamp(v, lo, 1.0f);
    const float a = std::fabs(v);
    if (a <= deadZone) return 0;
    // Starts from 0 at the edge of the dead zone, so there is no jump: with a zone of 0.2, 0.6
    // gives 0.4 / 0.8 = 0.5.
    const float k = (a - deadZone) / (1 - deadZone);
    return std::copysign(std::min(k, 1.0f), v);
}

// Compares by size but keeps the sign, so -0.8 beats 0.5; a tie goes to `a`.
float Stronger(float a, float b) { return std::fabs(b) > std::fabs(a) ? b : a; }

}  // namespace

// The negative side has one more step, so separate divisors make both ends reach exactly -1 and 1.
float AxisFromRaw(int16_t raw) { return raw < 0 ? float(raw) / 32768.0f : float(raw) / 32767.0f; }

CarInput MapGamepad(const GamepadState& pad, float deadZone) {
    // The 0.95 cap keeps the divisor in Shaped above zero.
    deadZone = std::clamp(std::isfinite(deadZone) ? deadZone : 0.0f, 0.0f, 0.95f);
    CarInput in;
    in.steer = Shaped(pad.leftX, deadZone, -1);
    const float gas = Shaped(pad.rightTrigger, deadZone, 0);
    // East alone gives -1; with the trigger fully pressed as well, the two cancel to 0.
    in.throttle = std::clamp(gas - (pad.east ? 1.0f : 0.0f), -1.0f, 1.0f);
    in.brake = Shaped(pad.leftTrigger, deadZone, 0);
    in.handbrake = pad.south || pad.rightShoulder ? 1.0f : 0.0f;
    in.nitrous = pad.west;
    return in;
}

CarInput CombineDriving(const CarInput& a, const CarInput& b) {
    CarInput in;
    in.throttle = Stronger(a.throttle, b.throttle);
    in.steer = Stronger(a.steer, b.steer);
    in.brake = std::max(a.brake, b.brake);
    in.handbrake = std::max(a.handbrake, b.handbrake);
    in.nitrous = a.nitrous || b.nitrous;
    return in;
}

}  // namespace kx
