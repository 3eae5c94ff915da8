/*
 * Works out engine speed, torque share and gear from road speed alone, with no engine state of its
 * own. Update runs down the shift timer, then judges the current gear by the rpm it gives; the new
 * gear in turn changes what Ratio and Rpm return. Gear changes in Update go through ShiftTo, which
 * restarts the timer, while Configure moves the gear without a torque cut.
 */
#include "vehicle/sim/Gearbox.h"

#include <algorithm>
#include <cmath>

namespace kx {
Gearbox::Gearbox(const GearboxParams& params) { Configure(params); }

void Gearbox::Configure(const GearboxParams& params) {
    params_ = params;
    if (params_.ratios.empty()) params_.ratios.push_back(1.0f);
    // GearRatio and TorqueFactor index these lists unchecked, so neither may stay empty.
    if (params_.torqueCurve.empty()) params_.torqueCurve.push_back({params_.idleRpm, 1.0f});
    gear_ = std::clamp(gear_, -1, GearCount());
    if (gear_ == 0) gear_ = 1;
}

float Gearbox::GearRatio(int gear) const {
    const int g = std::clamp(gear < 0 ? 1 : gear, 1, GearCount());
    return params_.ratios[static_cast<size_t>(g - 1)] * params_.finalDrive;
}

float Gearbox::Ratio() const { return GearRatio(gear_); }

float Gearbox::Rpm(float forwardSpeed) const {
    const float wheelRad = std::fabs(forwardSpeed) / std::max(params_.wheelRadius, 0.01f);
    return std::max(params_.idleRpm, wheelRad * Ratio() * kRadPerSecToRpm);
}

float Gearbox::TorqueFactor(float rpm) const {
    // Written as a negated test so that a NaN rpm also gives no torque.
    if (!(rpm < params_.maxRpm)) return 0.0f;
    const std::vector<TorquePoint>& c = params_.torqueCurve;
    if (rpm <= c.front().rpm) return c.front().share;
    for (size_t i = 1; i < c.size(); ++i) {
        if (rpm <= c[i].rpm) {
            // With the default curve, 2750 rpm lies halfway from 1000 to 4500, giving 0.8.
            const float t = (rpm - c[i - 1].rpm) / std::max(c[i].rpm - c[i - 1].rpm, 1e-3f);
            return c[i - 1].share + (c[i].share - c[i - 1].share) * t;
        }
    }
    return c.back().share;
}

void Gearbox::ShiftTo(int gear) {
    if (gear == gear_) return;
    gear_ = gear;
    shiftLeft_ = params_.shiftTime;
}

void Gearbox::Update(float forwardSpeed, bool reverse, float dt) {
    shiftLeft_ = std::max(0.0f, shiftLeft_ - dt);
    if (reverse) {
        if (gear_ != -1) ShiftTo(-1);
        return;
    }
    if (gear_ < 0) ShiftTo(1);
    // One gear at a time, and not while a shift is still going on, as a real box would.
    if (Shifting()) return;
    const float rpm = Rpm(forwardSpeed);
    if (gear_ < GearCount() && rpm > kShiftUpShare * params_.maxRpm) {
        // With the default ratios, first shifts up above 6650 rpm and lands near 3990 in second,
        // which drops back only below 2100, so the box doesn't hunt.
        ShiftTo(gear_ + 1);
    } else if (gear_ > 1 &&
               rpm * GearRatio(gear_ - 1) / Ratio() < kShiftDownShare * params_.maxRpm) {
        ShiftTo(gear_ - 1);
    }
}

}  // namespace kx
