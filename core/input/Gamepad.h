#pragma once
// Gamepads and steering wheels as SDL's game controllers report them, turned into driving
// controls. Pure arithmetic, so the mapping is tested without a device.
#include <cstdint>

#include "core/input/CarInput.h"

namespace kx {

/// One controller's readings, each already in its natural range: sticks -1..1 (x right, y down
/// as SDL reports), triggers and pedals 0..1.
struct GamepadState {
    float leftX = 0, leftY = 0;
    float leftTrigger = 0, rightTrigger = 0;
    bool south = false;          ///< A / cross
    bool east = false;           ///< B / circle
    bool west = false;           ///< X / square
    bool rightShoulder = false;  ///< R1 / RB
};

/// A raw SDL stick axis (-32768..32767) as -1..1; a trigger (0..32767) lands in 0..1 the same way.
float AxisFromRaw(int16_t raw);

/// Steering on the left stick's x (a wheel's rim maps there too), throttle on the right trigger,
/// the left trigger (a wheel's brake pedal) as the 0..1 service brake of its own, so a half-pressed
/// pedal brakes by half and gas and brake can be held together; B held drives backwards; the
/// handbrake on A or the right shoulder, nitrous on X. Inside `deadZone` a stick or trigger reads
/// 0, and beyond it the range is stretched back to the full 0..1, so a worn stick does not creep
/// and a light touch still steers.
CarInput MapGamepad(const GamepadState& pad, float deadZone = 0.12f);

/// Several controllers at once (two pads, a wheel and its pedals): the strongest request of each
/// control wins, keeping its sign.
CarInput CombineDriving(const CarInput& a, const CarInput& b);

}  // namespace kx
