#pragma once
// The package-wide handling presets: one table of tyre and assist scales that every car of a
// game reads each step, so switching the preset changes all cars at once.
#include <span>

namespace kx {

struct HandlingPreset {
    const char* name;
    float frontGripScale;      ///< multiplies the front tyres' grip
    float rearGripScale;       ///< multiplies the rear tyres' grip at low speed
    float rearGripHighSpeed;   ///< rear grip scale once above slideEndKmh
    float slideStartKmh;       ///< the rear grip starts to fade towards rearGripHighSpeed here
    float slideEndKmh;         ///< ... and reaches it here
    float peakSlipDeg;         ///< slip angle of the tyres' peak lateral force
    float slideGripRatio;      ///< lateral force left when sliding far past the peak (0..1)
    float handbrakeGripScale;  ///< rear lateral grip while the handbrake is pulled
    float counterSteer;        ///< steering added against the body's slip angle (0..1)
    float stabilityScale;      ///< multiplies the car's angular-velocity steering assistance
    float alignScale;          ///< multiplies the car's linear-velocity steering assistance
    float steerSpeedScale;     ///< multiplies how fast the front wheels follow the input
    float tractionScale;       ///< multiplies the car's traction assistance
    bool antiLock;             ///< ABS: the service brake never locks a wheel
    /// Share of the yaw damping and of the counter-steer help that full throttle takes away:
    /// holding a slide on the power is then the player's own work.
    float powerSlideFreedom;
    /// The front tyres' slideGripRatio: a front that keeps biting in a slide pushes the nose
    /// into it, so the slide is held only with counter-steer.
    float frontSlideGripRatio;
};

/// Presets by index: 0 default, 1 arcade, 2 drift, 3 sport, 4 loose surface, 5 heavy,
/// 6 standard (grip and stability).
std::span<const HandlingPreset> HandlingPresets();

}  // namespace kx
