#include "vehicle/sim/Gearbox.h"

#include <algorithm>
#include <cmath>

namespace kx {
namespace {
constexpr float kGearStep = 1.35f;  // ratio between neighbouring gears
constexpr float kRadPerSecToRpm = 60.0f / (2.0f * 3.14159265f);
}  // namespace

Gearbox::Gearbox(const GearboxParams& params) { Configure(params); }

void Gearbox::Configure(const GearboxParams& params) {
    params_ = params;
    params_.gearCount = std::clamp(params_.gearCount, 1, 8);
    // The top gear hits the red line 5% above the maximum speed, so the limiter, not the
    // engine, decides the top speed.
    const float vTop = std::max(params_.maxSpeedKmh, 1.0f) / 3.6f * 1.05f;
    topRatio_ = params_.maxRpm / kRadPerSecToRpm * params_.wheelRadius / vTop;
    gear_ = std::clamp(gear_, -1, params_.gearCount);
    if (gear_ == 0) gear_ = 1;
}

float Gearbox::Ratio() const {
    const int g = gear_ < 0 ? 1 : gear_;
    return topRatio_ * std::pow(kGearStep, static_cast<float>(params_.gearCount - g));
}

float Gearbox::Rpm(float forwardSpeed) const {
    const float wheelRad = std::fabs(forwardSpeed) / std::max(params_.wheelRadius, 0.01f);
    return std::max(params_.idleRpm, wheelRad * Ratio() * kRadPerSecToRpm);
}

float Gearbox::TorqueFactor(float rpm) const {
    if (rpm > params_.maxRpm) return 0.0f;
    const float t = rpm / params_.maxRpm - 0.6f;
    return std::max(0.0f, 1.0f - 0.5f * t * t / 0.36f);
}

void Gearbox::Update(float forwardSpeed, bool reverse) {
    if (reverse) {
        gear_ = -1;
        return;
    }
    if (gear_ < 0) gear_ = 1;
    // Shift up near the red line, down when the lower gear would still be comfortably under it.
    while (gear_ < params_.gearCount && Rpm(forwardSpeed) > 0.92f * params_.maxRpm) ++gear_;
    while (gear_ > 1) {
        const float lowerRpm = Rpm(forwardSpeed) * kGearStep;
        if (lowerRpm < 0.6f * params_.maxRpm) {
            --gear_;
        } else {
            break;
        }
    }
}

}  // namespace kx
