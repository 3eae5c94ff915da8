#include "vehicle/sim/TyreModel.h"

#include <algorithm>
#include <cmath>

namespace kx {

float LateralForceFactor(const TyreCurve& curve, float slipDeg) {
    const float peak = std::max(curve.peakSlipDeg, 0.5f);
    const float x = std::fabs(slipDeg) / peak;
    if (!(x == x)) return 0.0f;            // NaN slip: no force rather than a poisoned impulse
    if (x <= 1.0f) return x * (2.0f - x);  // smooth rise, zero slope at the peak
    const float end = std::max(curve.slideEndFactor, 1.01f);
    const float t = std::min((x - 1.0f) / (end - 1.0f), 1.0f);
    return 1.0f - (1.0f - curve.slideGripRatio) * t;
}

}  // namespace kx
