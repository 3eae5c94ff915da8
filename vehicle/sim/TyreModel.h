#pragma once
// Lateral tyre curve: force rises with the slip angle to a peak, then falls off to a sliding
// level. Bullet's raycast vehicle only clamps a friction circle, which cannot make a slide.

namespace kx {

struct TyreCurve {
    float peakSlipDeg = 8.0f;      ///< slip angle of the peak force
    float slideGripRatio = 0.75f;  ///< force left far past the peak, relative to the peak
    float slideEndFactor = 3.5f;   ///< the fall-off ends at this multiple of the peak angle
};

/// Normalised lateral force (0..1 of grip × load) for a slip angle in degrees (sign ignored).
float LateralForceFactor(const TyreCurve& curve, float slipDeg);

}  // namespace kx
