#include "vehicle/sim/TyreModel.h"

#include <algorithm>
#include <cmath>

namespace kx {
namespace {

// Rises as x(2 - x) to 1 at x = 1 (zero slope at the peak), then falls linearly to `slide` at
// x = end and stays there.
float PeakCurve(float x, float end, float slide) {
    if (!(x == x)) return 0.0f;  // NaN slip: no force rather than a poisoned impulse
    if (x <= 1.0f) return x * (2.0f - x);
    const float t = std::min((x - 1.0f) / (std::max(end, 1.01f) - 1.0f), 1.0f);
    return 1.0f - (1.0f - slide) * t;
}

}  // namespace

float LateralForceFactor(const TyreCurve& curve, float slipDeg) {
    const float peak = std::max(curve.peakSlipDeg, 0.5f);
    return PeakCurve(std::fabs(slipDeg) / peak, curve.slideEndFactor, curve.slideGripRatio);
}

float LongitudinalForceFactor(const TyreCurve& curve, float slipRatio) {
    const float peak = std::clamp(curve.peakSlipRatio, 0.01f, 0.9f);
    return PeakCurve(std::fabs(slipRatio) / peak, 1.0f / peak, curve.longSlideRatio);
}

float LoadSensitiveGrip(float grip, float load, float nominalLoad, float sensitivity) {
    if (!(nominalLoad > 0.0f) || !std::isfinite(load)) return grip;
    const float scale = 1.0f - sensitivity * (load / nominalLoad - 1.0f);
    return grip * std::clamp(scale, 0.6f, 1.3f);
}

float FrictionEllipseScale(float longitudinal, float lateral, float longMax, float latMax) {
    const float a = longitudinal / std::max(longMax, 1e-9f);
    const float b = lateral / std::max(latMax, 1e-9f);
    const float e = std::sqrt(a * a + b * b);
    return e > 1.0f ? 1.0f / e : 1.0f;
}

}  // namespace kx
