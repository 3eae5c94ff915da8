#pragma once
// The tyre: a lateral curve over the slip angle and a longitudinal one over the slip ratio (each
// rising to a peak, then falling to a sliding level), joined by a friction ellipse, with a grip
// per unit of load that falls as the load rises. Bullet's raycast vehicle only clamps a friction
// circle, which cannot make a slide.

namespace kx {

struct TyreCurve {
    float peakSlipDeg = 8.0f;      ///< slip angle of the peak lateral force
    float slideGripRatio = 0.75f;  ///< lateral force left far past the peak, relative to the peak
    float slideEndFactor = 3.5f;   ///< the fall-off ends at this multiple of the peak angle
    float peakSlipRatio = 0.12f;   ///< slip ratio of the peak longitudinal force
    float longSlideRatio = 0.85f;  ///< longitudinal force left at a slip ratio of 1 and beyond
};

/// Normalised lateral force (0..1 of grip × load) for a slip angle in degrees (sign ignored).
float LateralForceFactor(const TyreCurve& curve, float slipDeg);

/// Normalised longitudinal force (0..1 of grip × load) for a slip ratio (sign ignored): the same
/// shape as the lateral curve, falling linearly past the peak to longSlideRatio at a ratio of 1.
float LongitudinalForceFactor(const TyreCurve& curve, float slipRatio);

/// Grip per unit of load at `load` N for a tyre of friction `grip` at `nominalLoad` N: it falls
/// by `sensitivity` for each nominal load added (typical 0.1..0.2), kept within 0.6..1.3 × grip,
/// so a heavily loaded tyre grips less per newton and weight transfer costs total grip.
float LoadSensitiveGrip(float grip, float load, float nominalLoad, float sensitivity);

/// Scale (0..1] that brings the force pair (longitudinal, lateral) onto the friction ellipse
/// with the given semi-axes; 1 when the pair is already inside it.
float FrictionEllipseScale(float longitudinal, float lateral, float longMax, float latMax);

}  // namespace kx
