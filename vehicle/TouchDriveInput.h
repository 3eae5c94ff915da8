#pragma once
// The touch-screen driving modes of the options, as the window reports them each frame, and how
// each one becomes a CarInput.
#include "core/input/CarInput.h"

namespace kx {

enum class TouchDriveMode { Buttons, Tilt, SteeringWheel, Joystick };

struct TouchDriveInput {
    TouchDriveMode mode = TouchDriveMode::Buttons;
    // On-screen pedals and buttons; every mode has them except the joystick's own axes.
    bool gas = false;
    bool brake = false;
    bool handbrake = false;
    bool nitrous = false;
    // Buttons: the two steering arrows.
    bool left = false;
    bool right = false;
    /// Tilt: the device's roll, degrees, positive to the right.
    float tiltDeg = 0;
    /// Tilt: the roll that gives full lock, degrees.
    float tiltFullLockDeg = 30;
    /// Steering wheel: the on-screen wheel's angle, degrees, positive clockwise.
    float wheelDeg = 0;
    /// Steering wheel: the angle that gives full lock, degrees.
    float wheelFullLockDeg = 270;
    /// Joystick: the stick, each axis -1..1 (y up = throttle, down = brake and reverse).
    float stickX = 0;
    float stickY = 0;
};

/// Near the centre, tilt and stick ignore this share of their range (hand tremor).
inline constexpr float kTouchDeadZone = 0.1f;

/// The car input of one touch frame. Out-of-range or non-finite values are clamped or read as 0.
CarInput MapTouchInput(const TouchDriveInput& touch);

}  // namespace kx
